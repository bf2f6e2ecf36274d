// A window seen from the portable side: a handle owned by the backend plus the
// message dispatch through the class's message map.
#pragma once

#include <map>
#include <memory>

#include "CmdTarget.h"
#include "framework/CString.h"

#define afx_msg

class CRect : public RECT {
public:
    CRect() noexcept : RECT{0, 0, 0, 0} {}
    CRect(LONG l, LONG t, LONG r, LONG b) noexcept : RECT{l, t, r, b} {}
};

class CWnd : public CCmdTarget {
public:
    CWnd() = default;
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;
    ~CWnd() override;

    HWND m_hWnd = nullptr;

    // The child control nID of this window, or null. The object is owned by this
    // window and lives until the window is destroyed.
    CWnd* GetDlgItem(int nID) const;
    int GetDlgCtrlID() const;

    void GetWindowText(CString& rString) const;
    int GetWindowTextLength() const;
    void SetWindowText(LPCSTR lpszString);

    LRESULT SendMessage(UINT nMsg, WPARAM wParam = 0, LPARAM lParam = 0);
    BOOL IsIconic() const;
    void GetClientRect(LPRECT lpRect) const;

    // Attaches a handle (the backend's window) to this object, or detaches it.
    void Attach(HWND hWnd) noexcept;
    HWND Detach() noexcept;

    // Dispatches one message through the message map; unhandled messages go to Default.
    virtual LRESULT WindowProc(UINT nMsg, WPARAM wParam, LPARAM lParam);
    virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
    // The help context this window answers to the help command; 0 when none.
    virtual DWORD GetHelpContext() const { return 0; }

protected:
    virtual BOOL OnWndMsg(UINT nMsg, WPARAM wParam, LPARAM lParam, LRESULT* pResult);
    virtual LRESULT DefWindowProc(UINT nMsg, WPARAM wParam, LPARAM lParam);
    // The default processing of the message being handled.
    LRESULT Default();

    afx_msg void OnPaint();
    afx_msg LRESULT OnHelpRequest(WPARAM wParam, LPARAM lParam);

    DECLARE_MESSAGE_MAP()

    mutable std::map<HWND, std::unique_ptr<CWnd>> m_children;
};

// The dispatch wrapper every backend calls: delivers the message to pWnd (attaching
// hWnd first if pWnd has no handle yet) and catches whatever a framework exception or
// std::bad_alloc leaves a handler with, handing it to the application's
// ProcessWndProcException. The message being handled stays current for Default().
LRESULT AfxCallWndProc(CWnd* pWnd, HWND hWnd, UINT nMsg, WPARAM wParam, LPARAM lParam);

// The message currently being dispatched, or null outside any dispatch.
const MSG* AfxGetCurrentMessage();
