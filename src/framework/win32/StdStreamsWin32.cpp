// WriteFile on the standard handle: the bytes reach a console, file or pipe unchanged,
// and a console shows them by its own code page.
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "framework/StdStreams.h"

void AfxUseBinaryStdStreams()
{
    ::_setmode(::_fileno(stdin), _O_BINARY);
    ::_setmode(::_fileno(stdout), _O_BINARY);
    ::_setmode(::_fileno(stderr), _O_BINARY);
}

bool AfxWriteStdOut(std::string_view bytes)
{
    const HANDLE hStream = ::GetStdHandle(STD_OUTPUT_HANDLE);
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
