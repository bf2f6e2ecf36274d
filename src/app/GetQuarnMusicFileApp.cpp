#include "GetQuarnMusicFileApp.h"

#include <memory>

#include "framework/CodePage.h"
#include "framework/ui/AppServices.h"
#include "framework/ui/WindowApi.h"
#include "ui/GetQuarnMusicFileDlg.h"

BEGIN_MESSAGE_MAP(CGetQuarnMusicFileApp, CWinApp)
    ON_COMMAND(ID_HELP, &CWinApp::OnHelp)
END_MESSAGE_MAP()

CGetQuarnMusicFileApp::CGetQuarnMusicFileApp()
{
    m_dwRestartManagerSupportFlags = AFX_RESTART_MANAGER_SUPPORT_RESTART;
}

BOOL CGetQuarnMusicFileApp::InitInstance()
{
    INITCOMMONCONTROLSEX initCtrls;
    initCtrls.dwSize = sizeof(initCtrls);
    initCtrls.dwICC = ICC_WIN95_CLASSES;
    afxwin::InitCommonControlsEx(&initCtrls);

    CWinApp::InitInstance();

    AfxEnableControlContainer();

    // Nothing uses the shell manager; it lives while the window runs.
    auto pShellManager = std::make_unique<CShellManager>();

    CMFCVisualManager::SetDefaultManager(RUNTIME_CLASS(CMFCVisualManagerWindows));

    // Names where settings would live; the program keeps none.
    SetRegistryKey(AfxFromUtf8("应用程序向导生成的本地应用程序").GetString());

    CGetQuarnMusicFileDlg dlg;
    m_pMainWnd = &dlg;
    dlg.DoModal(); // OK, Cancel or failure: the same way out

    pShellManager.reset();

    // No message loop of the application's own: closing the window ends the program.
    return FALSE;
}
