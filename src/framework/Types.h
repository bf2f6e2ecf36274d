// Basic types of the framework layer. Sizes and values match the Windows headers so
// that the win32 backend can include <windows.h> first and skip these.
#pragma once

#include <cstdint>

typedef int BOOL;
typedef unsigned int UINT;
// 32 bits everywhere. Windows spells it unsigned long (32 bits there), and code built
// with <windows.h> must see the very same type; elsewhere long is 64 bits wide.
#if defined(_WIN32)
typedef unsigned long DWORD;
#else
typedef std::uint32_t DWORD;
#endif
static_assert(sizeof(DWORD) == 4);
typedef char* LPSTR;
typedef const char* LPCSTR;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif
