// The local-file line rule: the lines that CStdioFile::ReadString yields from a real file
// must be exactly the lines of the model (text mode applied: CR LF reads as LF, 0x1A ends
// the file; pieces of 128 bytes; a line that starts with NUL ends the reading).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "LineModel.h"
#include "framework/StdioFile.h"

namespace {

std::string TextMode(const std::string& raw)
{
    const std::string data = raw.substr(0, raw.find('\x1A'));
    std::string out;
    for (size_t i = 0; i < data.size(); ++i) {
        if (data[i] == '\r' && i + 1 < data.size() && data[i + 1] == '\n')
            continue;
        out += data[i];
    }
    return out;
}

const std::string& ScratchPath()
{
    static const std::string path = [] {
        const char* dir = std::getenv("TMPDIR");
        return std::string(dir && *dir ? dir : "/tmp") + "/quarn-fuzz-file-lines-" + std::to_string(getpid());
    }();
    return path;
}

[[noreturn]] void Mismatch(const char* what, size_t iLine)
{
    std::fprintf(stderr, "MISMATCH %s at line %zu\n", what, iLine);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string raw(reinterpret_cast<const char*>(data), size);
    {
        FILE* f = std::fopen(ScratchPath().c_str(), "wb");
        if (f == nullptr || std::fwrite(raw.data(), 1, raw.size(), f) != raw.size() || std::fclose(f) != 0) {
            std::perror("scratch file");
            std::abort();
        }
    }
    const std::vector<std::string> want = fuzzmodel::ModelLines(TextMode(raw), 128, true);

    std::vector<std::string> got;
    {
        CStdioFile file{CString(ScratchPath().c_str())};
        CString line;
        while (file.ReadString(line)) {
            if (line.View().find('\0') != std::string_view::npos || (!line.IsEmpty() && line.View().back() == '\n'))
                Mismatch("NUL or final LF in a line", got.size());
            got.push_back(line.Str());
            if (got.size() > want.size())
                Mismatch("more lines than the model", got.size());
        }
    }
    ::unlink(ScratchPath().c_str());

    if (got.size() != want.size())
        Mismatch("line count", got.size());
    for (size_t i = 0; i < got.size(); ++i) {
        if (got[i] != want[i])
            Mismatch("line bytes", i);
    }
    return 0;
}
