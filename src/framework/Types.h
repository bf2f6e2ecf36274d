// Basic types of the framework layer. Sizes and values match the Windows headers so
// that the win32 backend can include <windows.h> first and skip these.
#pragma once

#include <cstdint>

typedef int BOOL;
typedef unsigned char BYTE;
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

// Message box styles and dialog results used by the portable code.
#ifndef MB_OK
#define MB_OK 0x00000000L
#define MB_ICONHAND 0x00000010L
#define MB_ICONSTOP MB_ICONHAND
#define MB_ICONEXCLAMATION 0x00000030L
#define MB_SYSTEMMODAL 0x00001000L
#endif
#ifndef IDOK
#define IDOK 1
#define IDCANCEL 2
#endif
