/*
 * Asks the terminal behind a standard stream whether it is there and how wide it is, and writes
 * raw bytes to standard error.
 */
#include "framework/Console.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/ioctl.h>
#include <unistd.h>

bool AfxIsErrorOutputTerminal()
{
    return ::isatty(STDERR_FILENO) == 1;
}

namespace {

int TerminalColumns(int nDescriptor)
{
    winsize size{};
    // The call fails on a pipe or a file, and a terminal may report zero columns; both end as 0,
    // width unknown.
    if (::ioctl(nDescriptor, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return 0;
}

} // namespace

int AfxGetErrorOutputColumns()
{
    return TerminalColumns(STDERR_FILENO);
}

int AfxGetOutputColumns()
{
    return TerminalColumns(STDOUT_FILENO);
}

bool AfxIsInputTerminal()
{
    return ::isatty(STDIN_FILENO) == 1;
}

bool AfxEnableEscapeSequences()
{
    const char* pszTerm = std::getenv("TERM");
    return pszTerm != nullptr && *pszTerm != '\0' && std::strcmp(pszTerm, "dumb") != 0;
}

void AfxRestoreEscapeSequences() noexcept
{
    // A terminal has no mode for them to change.
}

void AfxWriteErrorOutput(std::string_view bytes) noexcept
{
    // write may take only part: of 10 bytes with 4 taken, the next round sends the remaining 6.
    while (!bytes.empty()) {
        const ssize_t n = ::write(STDERR_FILENO, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        // Any error but an interruption drops the rest without telling the caller.
        if (n <= 0)
            return;
        bytes.remove_prefix(static_cast<size_t>(n));
    }
}
