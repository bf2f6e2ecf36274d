// Modal dialogs: the dialog manager creates the window from the resource template; the
// framework subclasses it as it is created, so that every message goes through
// AfxCallWndProc (message maps, exception reports), and runs the modal loop itself.
#include <windows.h>

#include <map>

#include "WindowsNames.h"

#include "ControlNamesWin32.h"
#include "DialogBoxWin32.h"
#include "framework/ui/WindowApi.h"
#include "framework/ui/Wnd.h"
#include "framework/win32/ResourceHandle.h"

namespace {

struct CDialogState {
    CWnd* pWnd = nullptr;
    WNDPROC pfnDefault = nullptr;
    bool bTemplatePlaced = false; // the template's x or y is not 0
    bool bEnded = false;
    INT_PTR nResult = 0;
};

std::map<HWND, CDialogState*> g_dialogs;
CDialogState* g_pCreating = nullptr; // the dialog whose window is being created
HHOOK g_hCreateHook = nullptr;

CDialogState* FindDialog(HWND hWnd)
{
    const auto it = g_dialogs.find(hWnd);
    return it != g_dialogs.end() ? it->second : nullptr;
}

// Centres a window in the work area of its monitor, kept inside that area.
void CentreInWorkArea(HWND hWnd)
{
    RECT rcWindow;
    ::GetWindowRect(hWnd, &rcWindow);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    ::GetMonitorInfoA(::MonitorFromWindow(hWnd, MONITOR_DEFAULTTOPRIMARY), &monitor);
    const RECT& rcWork = monitor.rcWork;
    const LONG cx = rcWindow.right - rcWindow.left;
    const LONG cy = rcWindow.bottom - rcWindow.top;
    LONG x = rcWork.left + (rcWork.right - rcWork.left - cx) / 2;
    LONG y = rcWork.top + (rcWork.bottom - rcWork.top - cy) / 2;
    if (x + cx > rcWork.right)
        x = rcWork.right - cx;
    if (y + cy > rcWork.bottom)
        y = rcWork.bottom - cy;
    if (x < rcWork.left)
        x = rcWork.left;
    if (y < rcWork.top)
        y = rcWork.top;
    ::SetWindowPos(hWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Whether a template places its window itself. Only the template can tell: by the time
// the window exists, the dialog manager has moved a window at 0,0 into the work area.
bool TemplatePlacesWindow(const DLGTEMPLATE* pTemplate)
{
    const auto* pWords = reinterpret_cast<const WORD*>(pTemplate);
    // Extended: version 1, signature, help id, extended style, style, item count, x, y.
    // Classic: style, extended style, item count, x, y.
    const bool bExtended = pWords[0] == 1 && pWords[1] == 0xFFFF;
    const WORD* pPosition = pWords + (bExtended ? 9 : 5);
    return pPosition[0] != 0 || pPosition[1] != 0;
}

// WM_INITDIALOG, then the centring of a window that its initialisation neither moved
// nor showed, when its template asks for no position of its own.
LRESULT InitDialog(CDialogState& state, HWND hWnd, WPARAM wParam, LPARAM lParam)
{
    RECT rcBefore;
    ::GetWindowRect(hWnd, &rcBefore);
    const bool bVisibleBefore = ::IsWindowVisible(hWnd) != FALSE;
    const LRESULT lResult = AfxCallWndProc(state.pWnd, hWnd, WM_INITDIALOG, wParam, lParam);

    RECT rcAfter;
    ::GetWindowRect(hWnd, &rcAfter);
    const DWORD dwStyle = static_cast<DWORD>(::GetWindowLongA(hWnd, GWL_STYLE));
    const HWND hOwner = ::GetWindow(hWnd, GW_OWNER);
    const bool bMoved = !::EqualRect(&rcBefore, &rcAfter);
    const bool bPlaced = (dwStyle & (DS_CENTER | DS_CENTERMOUSE | DS_ABSALIGN)) != 0 || state.bTemplatePlaced;
    if (!bVisibleBefore && !::IsWindowVisible(hWnd) && !bMoved && !bPlaced &&
        (hOwner == nullptr || !::IsWindowEnabled(hOwner)))
        CentreInWorkArea(hWnd);
    return lResult;
}

LRESULT CALLBACK FrameworkWndProc(HWND hWnd, UINT nMsg, WPARAM wParam, LPARAM lParam)
{
    CDialogState* pState = FindDialog(hWnd);
    if (pState == nullptr)
        return ::DefWindowProcA(hWnd, nMsg, wParam, lParam);
    if (nMsg == WM_NCDESTROY) {
        const WNDPROC pfnDefault = pState->pfnDefault;
        ::SetWindowLongPtrA(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(pfnDefault));
        g_dialogs.erase(hWnd);
        return ::CallWindowProcA(pfnDefault, hWnd, nMsg, wParam, lParam);
    }
    if (nMsg == WM_INITDIALOG)
        return InitDialog(*pState, hWnd, wParam, lParam);
    return AfxCallWndProc(pState->pWnd, hWnd, nMsg, wParam, lParam);
}

// Subclasses the dialog window the moment it exists, before its first message.
LRESULT CALLBACK CreateHook(int nCode, WPARAM wParam, LPARAM lParam)
{
    if (nCode == HCBT_CREATEWND && g_pCreating != nullptr) {
        const HWND hWnd = reinterpret_cast<HWND>(wParam);
        CDialogState* pState = g_pCreating;
        g_pCreating = nullptr;
        g_dialogs[hWnd] = pState;
        pState->pfnDefault = reinterpret_cast<WNDPROC>(
            ::SetWindowLongPtrA(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&FrameworkWndProc)));
    }
    return ::CallNextHookEx(g_hCreateHook, nCode, wParam, lParam);
}

// The dialog manager's own procedure has nothing left to do: the framework's window
// procedure sees every message first and hands on what it leaves.
INT_PTR CALLBACK NoDialogProc(HWND, UINT, WPARAM, LPARAM)
{
    return FALSE;
}

HWND CreateFromResource(UINT nIDTemplate, HWND hWndParent, CDialogState& state)
{
    const HINSTANCE hResource = AfxGetResourceHandle();
    const HRSRC hFound = ::FindResourceA(hResource, MAKEINTRESOURCEA(nIDTemplate), MAKEINTRESOURCEA(5) /*RT_DIALOG*/);
    if (hFound == nullptr)
        return nullptr;
    const HGLOBAL hLoaded = ::LoadResource(hResource, hFound);
    const auto* pTemplate = static_cast<const DLGTEMPLATE*>(hLoaded != nullptr ? ::LockResource(hLoaded) : nullptr);
    if (pTemplate == nullptr)
        return nullptr;

    state.bTemplatePlaced = TemplatePlacesWindow(pTemplate);
    g_pCreating = &state;
    g_hCreateHook = ::SetWindowsHookExA(WH_CBT, &CreateHook, nullptr, ::GetCurrentThreadId());
    const HWND hDlg =
        ::CreateDialogIndirectParamA(::GetModuleHandleA(nullptr), pTemplate, hWndParent, &NoDialogProc, 0);
    ::UnhookWindowsHookEx(g_hCreateHook);
    g_hCreateHook = nullptr;
    g_pCreating = nullptr;
    return hDlg;
}

// The modal loop: the keyboard's dialog navigation, then the usual dispatch. It stops
// right after the message during which the dialog was ended.
void RunModalLoop(HWND hDlg, const CDialogState& state)
{
    MSG msg;
    while (!state.bEnded) {
        const BOOL bGot = ::GetMessageA(&msg, nullptr, 0, 0);
        if (bGot == 0) {
            ::PostQuitMessage(static_cast<int>(msg.wParam)); // for whoever loops next
            break;
        }
        if (bGot == -1)
            break;
        if (!::IsDialogMessageA(hDlg, &msg)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageA(&msg);
        }
    }
}

} // namespace

WNDPROC AfxGetDialogDefaultProc(HWND hWnd)
{
    const CDialogState* pState = FindDialog(hWnd);
    return pState != nullptr ? pState->pfnDefault : nullptr;
}

namespace afxwin {

INT_PTR RunModalDialog(const AFX_DLGTEMPLATE& dlgTemplate, HWND hWndParent, CWnd* pWnd)
{
    CDialogState state;
    state.pWnd = pWnd;
    const HWND hDlg = CreateFromResource(dlgTemplate.nID, hWndParent, state);
    if (hDlg == nullptr) {
        // A window that went away during its creation takes its registration with it.
        for (auto it = g_dialogs.begin(); it != g_dialogs.end();)
            it = it->second == &state ? g_dialogs.erase(it) : std::next(it);
        return -1;
    }

    const bool bDisableParent = hWndParent != nullptr && ::IsWindowEnabled(hWndParent);
    if (bDisableParent)
        ::EnableWindow(hWndParent, FALSE);

    {
        const CControlNames names(hDlg, dlgTemplate);
        RunModalLoop(hDlg, state);
    }

    if (bDisableParent)
        ::EnableWindow(hWndParent, TRUE);
    ::SetWindowPos(hDlg, nullptr, 0, 0, 0, 0,
                   SWP_HIDEWINDOW | SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE | SWP_NOZORDER);
    ::DestroyWindow(hDlg);
    return state.nResult;
}

BOOL EndDialog(HWND hDlg, INT_PTR nResult)
{
    CDialogState* pState = FindDialog(hDlg);
    if (pState == nullptr)
        return FALSE;
    pState->bEnded = true;
    pState->nResult = nResult;
    ::PostMessageA(hDlg, WM_NULL, 0, 0); // wakes the loop if the end came from elsewhere
    return TRUE;
}

LRESULT DefWindowProcA(HWND hWnd, UINT nMsg, WPARAM wParam, LPARAM lParam)
{
    if (const WNDPROC pfnDefault = AfxGetDialogDefaultProc(hWnd))
        return ::CallWindowProcA(pfnDefault, hWnd, nMsg, wParam, lParam);
    return ::DefWindowProcA(hWnd, nMsg, wParam, lParam);
}

} // namespace afxwin
