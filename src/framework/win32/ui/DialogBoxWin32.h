// The framework's dialog windows on the Windows dialog manager. Include <windows.h> first.
#pragma once

class CWnd;

// The default window procedure of a framework dialog window, or null for any other window.
WNDPROC AfxGetDialogDefaultProc(HWND hWnd);
