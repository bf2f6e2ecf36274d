// Modal dialogs built from a template.
#pragma once

#include "Wnd.h"

class CDialog : public CWnd {
public:
    explicit CDialog(UINT nIDTemplate, CWnd* pParentWnd = nullptr);

    // Creates the window from the template, runs it until EndDialog, destroys it.
    // Returns the EndDialog value (IDOK, IDCANCEL), or -1 when no window was created.
    virtual INT_PTR DoModal();
    void EndDialog(int nResult);

    virtual BOOL OnInitDialog();
    BOOL OnCmdMsg(UINT nID, int nCode) override;
    DWORD GetHelpContext() const override;

    UINT m_nIDHelp;

protected:
    virtual void OnOK();
    virtual void OnCancel();
    BOOL OnWndMsg(UINT nMsg, WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;

    UINT m_nIDTemplate;
    CWnd* m_pParentWnd;

    DECLARE_MESSAGE_MAP()
};
