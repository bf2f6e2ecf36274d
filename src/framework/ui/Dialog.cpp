#include "Dialog.h"

#include "DialogTemplate.h"
#include "WinApp.h"
#include "WindowApi.h"

BEGIN_MESSAGE_MAP(CDialog, CWnd)
    ON_COMMAND(IDOK, &CDialog::OnOK)
    ON_COMMAND(IDCANCEL, &CDialog::OnCancel)
END_MESSAGE_MAP()

CDialog::CDialog(UINT nIDTemplate, CWnd* pParentWnd)
    : m_nIDHelp(nIDTemplate), m_nIDTemplate(nIDTemplate), m_pParentWnd(pParentWnd)
{
}

INT_PTR CDialog::DoModal()
{
    INT_PTR nResult = -1;
    if (const AFX_DLGTEMPLATE* pTemplate = AfxFindDialogTemplate(m_nIDTemplate)) {
        HWND hWndParent = m_pParentWnd != nullptr ? m_pParentWnd->m_hWnd : nullptr;
        nResult = afxwin::RunModalDialog(*pTemplate, hWndParent, this);
    }
    Detach();
    // The window is gone, created or not: nothing may reach it through the main-window
    // reference any more.
    CWinApp* pApp = AfxGetApp();
    if (pApp != nullptr && pApp->m_pMainWnd == this)
        pApp->m_pMainWnd = nullptr;
    return nResult;
}

void CDialog::EndDialog(int nResult)
{
    afxwin::EndDialog(m_hWnd, nResult);
}

BOOL CDialog::OnInitDialog()
{
    return TRUE;
}

void CDialog::OnOK()
{
    // No data exchange to run: the dialog ends at once.
    EndDialog(IDOK);
}

void CDialog::OnCancel()
{
    EndDialog(IDCANCEL);
}

BOOL CDialog::OnWndMsg(UINT nMsg, WPARAM wParam, LPARAM lParam, LRESULT* pResult)
{
    if (nMsg == WM_INITDIALOG) {
        *pResult = OnInitDialog();
        return TRUE;
    }
    return CWnd::OnWndMsg(nMsg, wParam, lParam, pResult);
}

BOOL CDialog::OnCmdMsg(UINT nID, int nCode)
{
    if (CWnd::OnCmdMsg(nID, nCode))
        return TRUE;
    // Commands (not control notifications) the dialog leaves go to its owner, then to
    // the application.
    if (nCode != 0 || nID < 0x8000 || nID >= 0xF000)
        return FALSE;
    if (m_pParentWnd != nullptr && m_pParentWnd->OnCmdMsg(nID, nCode))
        return TRUE;
    CWinApp* pApp = AfxGetApp();
    return pApp != nullptr && pApp->OnCmdMsg(nID, nCode);
}

DWORD CDialog::GetHelpContext() const
{
    return HID_BASE_RESOURCE + m_nIDHelp;
}
