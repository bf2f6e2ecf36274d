// The platform's window layer in the shape of the Win32 user API: what the portable
// window classes ask of a backend. The win32 backend forwards to the dialog manager,
// the qt backend implements it on widgets. Window handles belong to the backend; the
// portable layer only passes them back. Texts cross in the code page in force, hence
// the "A" names, which also keep clear of <windows.h>'s A/W macros. A function with a
// Win32 name keeps that call's meaning; one that takes other arguments has a name of
// its own (RunModalDialog, LoadAppIcon). docs/architecture.md maps both backends.
//
// Messages reach the portable classes through AfxCallWndProc (Wnd.h): a backend calls
// it for WM_INITDIALOG, WM_COMMAND (controls' notifications, IDOK, IDCANCEL),
// WM_PAINT, WM_CLOSE, WM_HELP and whatever SendMessageA sends to a framework window.
// A backend adds its sources to the quarn_framework_ui library.
#pragma once

#include "framework/CString.h"
#include "DialogTemplate.h"
#include "WinTypes.h"

class CWnd;

#ifndef _INC_COMMCTRL
typedef struct tagINITCOMMONCONTROLSEX {
    DWORD dwSize;
    DWORD dwICC;
} INITCOMMONCONTROLSEX;
#define ICC_WIN95_CLASSES 0x000000FF
#endif

namespace afxwin {

// Creates the dialog window described by the template, hidden, owned by hWndParent
// (may be null); sends WM_INITDIALOG to pWnd, gives the focus to the first tab stop
// when that returns non-zero, centres the window, shows it and runs its modal loop
// until EndDialog; then destroys the window. Returns EndDialog's value, or -1 when
// the window could not be created.
INT_PTR RunModalDialog(const AFX_DLGTEMPLATE& dlgTemplate, HWND hWndParent, CWnd* pWnd);
// Ends the modal loop of a dialog window with nResult.
BOOL EndDialog(HWND hDlg, INT_PTR nResult);

HWND GetDlgItem(HWND hDlg, int nID);
int GetDlgCtrlID(HWND hWnd);
BOOL IsIconic(HWND hWnd);
BOOL GetClientRect(HWND hWnd, RECT* pRect);

int GetWindowTextLengthA(HWND hWnd);
// Copies up to nMaxCount - 1 bytes and a NUL; returns the bytes copied.
int GetWindowTextA(HWND hWnd, LPSTR lpszString, int nMaxCount);
BOOL SetWindowTextA(HWND hWnd, LPCSTR lpszString);

// Sends a message: a framework window receives it through AfxCallWndProc, a control
// through its own default processing.
LRESULT SendMessageA(HWND hWnd, UINT nMsg, WPARAM wParam, LPARAM lParam);
// The default processing of a dialog window (icons, painting, WM_CLOSE as IDCANCEL).
LRESULT DefWindowProcA(HWND hWnd, UINT nMsg, WPARAM wParam, LPARAM lParam);

// A message box with the OK button; MB_ICON* picks the icon, MB_SYSTEMMODAL blocks
// every window of the application, otherwise the owner is blocked. Returns IDOK.
int MessageBoxA(HWND hWndOwner, LPCSTR lpszText, LPCSTR lpszCaption, UINT nType);

// The application's icon nID at the system's standard icon size; shared, never freed.
HICON LoadAppIcon(UINT nID);
int GetSystemMetrics(int nIndex);

HDC BeginPaint(HWND hWnd, PAINTSTRUCT* pPaint);
BOOL EndPaint(HWND hWnd, const PAINTSTRUCT* pPaint);
BOOL DrawIcon(HDC hDC, int x, int y, HICON hIcon);

// Shows help file lpszHelp at context dwData; FALSE when no help engine opens it.
BOOL WinHelpA(HWND hWndMain, LPCSTR lpszHelp, UINT uCommand, uintptr_t dwData);

BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* pInit);
// A new GUID; non-zero (the GUID left untouched) when none can be had.
long CoCreateGuid(GUID* pGuid);
// Hands the restart command line (the arguments after the program's name) to the
// desktop session; non-zero when the platform has no restart registration.
long RegisterApplicationRestart(const CString& strCommandLine, DWORD dwFlags);

} // namespace afxwin
