// The window layer's calls on the Windows user interface. Functions that later
// versions of Windows added are looked up at run time.
#include <windows.h>
#include <commctrl.h>
#include <objbase.h>

#include <vector>

#include "WindowsNames.h"

#include "framework/CodePage.h"
#include "framework/ui/WindowApi.h"
#include "framework/win32/ResourceHandle.h"

namespace afxwin {

HWND GetDlgItem(HWND hDlg, int nID)
{
    // The leading :: is essential here and in the wrappers below: without it the name would
    // resolve to the function in this namespace, which would call itself without end.
    return ::GetDlgItem(hDlg, nID);
}

int GetDlgCtrlID(HWND hWnd)
{
    return ::GetDlgCtrlID(hWnd);
}

HWND GetFocus()
{
    return ::GetFocus();
}

BOOL IsIconic(HWND hWnd)
{
    return ::IsIconic(hWnd);
}

BOOL GetClientRect(HWND hWnd, RECT* pRect)
{
    return ::GetClientRect(hWnd, pRect);
}

int GetWindowTextLengthA(HWND hWnd)
{
    // The length leaves out the terminating NUL, so a buffer for GetWindowTextA needs one more
    // byte. It can exceed the real length, so take the count that GetWindowTextA returns.
    return ::GetWindowTextLengthA(hWnd);
}

int GetWindowTextA(HWND hWnd, LPSTR lpszString, int nMaxCount)
{
    // nMaxCount includes the terminating NUL; longer text is cut to fit.
    return ::GetWindowTextA(hWnd, lpszString, nMaxCount);
}

BOOL SetWindowTextA(HWND hWnd, LPCSTR lpszString)
{
    return ::SetWindowTextA(hWnd, lpszString);
}

LRESULT SendMessageA(HWND hWnd, UINT nMsg, WPARAM wParam, LPARAM lParam)
{
    // Returns only after the window procedure has handled the message, even when the window
    // belongs to another thread.
    return ::SendMessageA(hWnd, nMsg, wParam, lParam);
}

int MessageBoxA(HWND hWndOwner, LPCSTR lpszText, LPCSTR lpszCaption, UINT nType)
{
    return ::MessageBoxA(hWndOwner, lpszText, lpszCaption, nType);
}

HICON LoadAppIcon(UINT nID)
{
    // The icon comes from the module that AfxGetResourceHandle names at the time of the call.
    // LoadIconW returns a shared icon, which callers must not destroy.
    return ::LoadIconW(AfxGetResourceHandle(), MAKEINTRESOURCEW(nID));
}

int GetSystemMetrics(int nIndex)
{
    return ::GetSystemMetrics(nIndex);
}

HDC BeginPaint(HWND hWnd, PAINTSTRUCT* pPaint)
{
    // Each successful call needs a matching EndPaint with the same PAINTSTRUCT.
    return ::BeginPaint(hWnd, pPaint);
}

BOOL EndPaint(HWND hWnd, const PAINTSTRUCT* pPaint)
{
    return ::EndPaint(hWnd, pPaint);
}

BOOL DrawIcon(HDC hDC, int x, int y, HICON hIcon)
{
    return ::DrawIcon(hDC, x, y, hIcon);
}

BOOL WinHelpA(HWND hWndMain, LPCSTR lpszHelp, UINT uCommand, uintptr_t dwData)
{
    return ::WinHelpA(hWndMain, lpszHelp, uCommand, static_cast<ULONG_PTR>(dwData));
}

BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* pInit)
{
    return ::InitCommonControlsEx(pInit);
}

long CoCreateGuid(GUID* pGuid)
{
    return ::CoCreateGuid(pGuid);
}

long RegisterApplicationRestart(const CString& strCommandLine, DWORD dwFlags)
{
    using PfnRegisterApplicationRestart = HRESULT(WINAPI*)(PCWSTR, DWORD);
    // Looked up by name because Windows gained this function with Vista; a link-time import would
    // keep the program from starting on older systems.
    const HMODULE hKernel = ::GetModuleHandleA("kernel32.dll");
    const auto pfnRegister = hKernel != nullptr ? reinterpret_cast<PfnRegisterApplicationRestart>(reinterpret_cast<void (*)()>(
                                                      ::GetProcAddress(hKernel, "RegisterApplicationRestart")))
                                                : nullptr;
    if (pfnRegister == nullptr)
        return E_FAIL;
    // The command line goes over in UTF-16, converted with the thread's ANSI code page.
    const int nChars = ::MultiByteToWideChar(CP_THREAD_ACP, 0, strCommandLine.GetString(), -1, nullptr, 0);
    // The length of -1 makes the count include the terminating NUL, so "abc" needs 4. If
    // conversion fails the count is 0, and the single zero element stands for an empty command
    // line.
    std::vector<wchar_t> wide(static_cast<size_t>(nChars > 0 ? nChars : 1), L'\0');
    if (nChars > 0)
        ::MultiByteToWideChar(CP_THREAD_ACP, 0, strCommandLine.GetString(), -1, wide.data(), nChars);
    return pfnRegister(wide.data(), dwFlags);
}

} // namespace afxwin
