/*
 * Carries a message from the backend through a window object's handlers and back as a result.
 * AfxCallWndProc makes the message current and calls WindowProc, which tries OnWndMsg (commands
 * through OnCommand, the rest through the message map) and falls back to DefWindowProc. The
 * current message is kept per thread, so Default can repeat it with its original parameters from
 * inside a handler. The remaining methods pass m_hWnd to the afxwin functions.
 */
#include "Wnd.h"

#include <new>
#include <vector>

#include "WinApp.h"
#include "WindowApi.h"

namespace {

// Points at a MSG on the stack of AfxCallWndProc, so the pointer must not be kept after the
// dispatch returns.
thread_local const MSG* t_pCurrentMessage = nullptr;

// Keeps the message being handled current, nested dispatches included.
class CCurrentMessage {
public:
    explicit CCurrentMessage(const MSG& msg) noexcept : m_pPrevious(t_pCurrentMessage) { t_pCurrentMessage = &msg; }
    ~CCurrentMessage() { t_pCurrentMessage = m_pPrevious; }
    CCurrentMessage(const CCurrentMessage&) = delete;
    CCurrentMessage& operator=(const CCurrentMessage&) = delete;

private:
    const MSG* m_pPrevious;
};

// Works before an application object exists too: the report then goes straight to the shared
// function. The exception stays owned by the catch block that calls this.
LRESULT ProcessException(CException& e, const MSG& msg)
{
    if (CWinApp* pApp = AfxGetApp())
        return pApp->ProcessWndProcException(&e, &msg);
    return AfxReportWndProcException(&e, &msg);
}

} // namespace

const MSG* AfxGetCurrentMessage()
{
    return t_pCurrentMessage;
}

LRESULT AfxCallWndProc(CWnd* pWnd, HWND hWnd, UINT nMsg, WPARAM wParam, LPARAM lParam)
{
    if (pWnd->m_hWnd == nullptr)
        pWnd->Attach(hWnd);
    const MSG msg = {hWnd, nMsg, wParam, lParam, 0, {0, 0}};
    // Declared outside the try, so the message is still current while an exception is being
    // reported.
    CCurrentMessage current(msg);
    try {
        return pWnd->WindowProc(nMsg, wParam, lParam);
    } catch (CException& e) {
        return ProcessException(e, msg);
    } catch (const std::bad_alloc&) {
        // A failed allocation is turned into a framework exception so that both kinds take the
        // same reporting path; other exception types pass through to the caller.
        CMemoryException e;
        return ProcessException(e, msg);
    }
}

BEGIN_MESSAGE_MAP(CWnd, CCmdTarget)
    ON_MESSAGE(WM_HELP, &CWnd::OnHelpRequest)
END_MESSAGE_MAP()

CWnd::~CWnd() = default;

void CWnd::Attach(HWND hWnd) noexcept
{
    m_hWnd = hWnd;
}

HWND CWnd::Detach() noexcept
{
    HWND hWnd = m_hWnd;
    m_hWnd = nullptr;
    // Destroys the child objects, so pointers obtained earlier from GetDlgItem end here.
    m_children.clear();
    return hWnd;
}

CWnd* CWnd::GetDlgItem(int nID) const
{
    HWND hChild = afxwin::GetDlgItem(m_hWnd, nID);
    if (hChild == nullptr)
        return nullptr;
    // Keyed by handle, so repeated calls for one control return the same object. The lookup
    // inserts an empty slot first, which the test below fills.
    std::unique_ptr<CWnd>& pChild = m_children[hChild];
    if (!pChild) {
        pChild = std::make_unique<CWnd>();
        pChild->Attach(hChild);
    }
    return pChild.get();
}

int CWnd::GetDlgCtrlID() const
{
    return afxwin::GetDlgCtrlID(m_hWnd);
}

int CWnd::GetWindowTextLength() const
{
    return afxwin::GetWindowTextLengthA(m_hWnd);
}

void CWnd::GetWindowText(CString& rString) const
{
    const int nLength = GetWindowTextLength();
    // One byte more than the length for the NUL: a text of 3 bytes gets a buffer of 4, and the
    // string is built from the 3 bytes copied.
    std::vector<char> buffer(static_cast<size_t>(nLength) + 1);
    const int nCopied = afxwin::GetWindowTextA(m_hWnd, buffer.data(), nLength + 1);
    rString = CString(buffer.data(), nCopied);
}

void CWnd::SetWindowText(LPCSTR lpszString)
{
    afxwin::SetWindowTextA(m_hWnd, lpszString);
}

LRESULT CWnd::SendMessage(UINT nMsg, WPARAM wParam, LPARAM lParam)
{
    return afxwin::SendMessageA(m_hWnd, nMsg, wParam, lParam);
}

BOOL CWnd::IsIconic() const
{
    return afxwin::IsIconic(m_hWnd);
}

void CWnd::GetClientRect(LPRECT lpRect) const
{
    afxwin::GetClientRect(m_hWnd, lpRect);
}

LRESULT CWnd::WindowProc(UINT nMsg, WPARAM wParam, LPARAM lParam)
{
    LRESULT lResult = 0;
    if (!OnWndMsg(nMsg, wParam, lParam, &lResult))
        lResult = DefWindowProc(nMsg, wParam, lParam);
    return lResult;
}

BOOL CWnd::OnCommand(WPARAM wParam, LPARAM)
{
    // The low word is the command id and the high word the notification code: a wParam of 0xE146
    // gives id 0xE146 (ID_HELP) and code 0.
    return OnCmdMsg(LOWORD(wParam), HIWORD(wParam));
}

BOOL CWnd::OnWndMsg(UINT nMsg, WPARAM wParam, LPARAM lParam, LRESULT* pResult)
{
    if (nMsg == WM_COMMAND) {
        // A command nobody handles returns FALSE, which sends it on to DefWindowProc; a handled
        // one answers 1.
        if (!OnCommand(wParam, lParam))
            return FALSE;
        *pResult = 1;
        return TRUE;
    }
    const AFX_MSGMAP_ENTRY* pEntry = AfxFindMessageEntry(GetMessageMap(), nMsg, 0, 0);
    if (pEntry == nullptr)
        return FALSE;
    *pResult = pEntry->pfn(this, wParam, lParam);
    return TRUE;
}

LRESULT CWnd::DefWindowProc(UINT nMsg, WPARAM wParam, LPARAM lParam)
{
    return afxwin::DefWindowProcA(m_hWnd, nMsg, wParam, lParam);
}

LRESULT CWnd::Default()
{
    const MSG* pMsg = AfxGetCurrentMessage();
    // Outside a dispatch there is no message to repeat, so the result is 0.
    if (pMsg == nullptr)
        return 0;
    return DefWindowProc(pMsg->message, pMsg->wParam, pMsg->lParam);
}

void CWnd::OnPaint()
{
    Default();
}

LRESULT CWnd::OnHelpRequest(WPARAM, LPARAM)
{
    // F1 becomes the help command to the main window; whoever handles ID_HELP there
    // (in the end the application) shows the help.
    CWnd* pMainWnd = AfxGetMainWnd();
    if (pMainWnd != nullptr && pMainWnd->m_hWnd != nullptr)
        pMainWnd->SendMessage(WM_COMMAND, ID_HELP, 0);
    return TRUE;
}
