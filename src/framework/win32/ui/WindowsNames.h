// <windows.h> maps these names to their A or W functions by macro; the framework's own
// functions and members of the same names must keep them. Include right after
// <windows.h>; backend code calls the A functions by their full names.
#pragma once

#undef DefWindowProc
#undef DialogBoxIndirect
#undef GetWindowText
#undef GetWindowTextLength
#undef LoadIcon
#undef MessageBox
#undef SendMessage
#undef SetWindowText
#undef WinHelp
