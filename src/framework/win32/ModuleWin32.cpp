#include <windows.h>

#include <cstring>

#include "framework/Module.h"

CString AfxGetModuleFileName()
{
    char path[MAX_PATH] = {};
    // A path that fills the buffer comes back cut, and without its NUL on older systems.
    const DWORD n = ::GetModuleFileNameA(nullptr, path, MAX_PATH);
    return CString(path, static_cast<int>(strnlen(path, n)));
}
