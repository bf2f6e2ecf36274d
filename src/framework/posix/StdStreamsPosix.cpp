#include "framework/StdStreams.h"

#include <cstdio>

namespace {

bool WriteAll(std::FILE* pFile, std::string_view bytes)
{
    const bool bWritten = std::fwrite(bytes.data(), 1, bytes.size(), pFile) == bytes.size();
    return std::fflush(pFile) == 0 && bWritten;
}

} // namespace

void AfxUseBinaryStdStreams()
{
    // POSIX streams are byte streams already.
}

bool AfxWriteStdOut(std::string_view bytes)
{
    return WriteAll(stdout, bytes);
}

bool AfxWriteStdErr(std::string_view bytes)
{
    return WriteAll(stderr, bytes);
}
