// Linked into every test program run under Wine. scripts/win32-wine.sh takes a program
// that printed nothing for one that Wine never started, so nothing may wait in a buffer
// that a crash would throw away.
#include <cstdio>

namespace {

const bool g_bUnbuffered = [] {
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    std::setvbuf(stderr, nullptr, _IONBF, 0);
    return true;
}();

} // namespace
