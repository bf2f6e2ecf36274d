#include "framework/StdStreams.h"

#include <cstdio>

void AfxUseBinaryStdStreams()
{
    // POSIX streams are byte streams already.
}

bool AfxWriteStdOut(std::string_view bytes)
{
    const bool bWritten = std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size();
    return std::fflush(stdout) == 0 && bWritten;
}
