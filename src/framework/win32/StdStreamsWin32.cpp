// WriteFile on the standard handles: the bytes reach a console, file or pipe unchanged,
// and a console shows them by its own code page.
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "framework/StdStreams.h"

namespace {

bool WriteAll(DWORD dwStdHandle, std::string_view bytes)
{
    const HANDLE hStream = ::GetStdHandle(dwStdHandle);
    if (hStream == nullptr || hStream == INVALID_HANDLE_VALUE)
        return false;
    while (!bytes.empty()) {
        DWORD dwWritten = 0;
        if (!::WriteFile(hStream, bytes.data(), static_cast<DWORD>(bytes.size()), &dwWritten, nullptr) || dwWritten == 0)
            return false;
        bytes.remove_prefix(dwWritten);
    }
    return true;
}

} // namespace

void AfxUseBinaryStdStreams()
{
    ::_setmode(::_fileno(stdin), _O_BINARY);
    ::_setmode(::_fileno(stdout), _O_BINARY);
    ::_setmode(::_fileno(stderr), _O_BINARY);
}

bool AfxWriteStdOut(std::string_view bytes)
{
    return WriteAll(STD_OUTPUT_HANDLE, bytes);
}

bool AfxWriteStdErr(std::string_view bytes)
{
    return WriteAll(STD_ERROR_HANDLE, bytes);
}
