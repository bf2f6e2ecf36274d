// Basic types of the framework layer. The values match the Windows headers so that
// the win32 backend can include <windows.h> first and skip these.
#pragma once

typedef int BOOL;
typedef unsigned char BYTE;
typedef unsigned int UINT;
typedef unsigned long DWORD;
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
