/*
 * Carries the application from start to exit and routes its messages. Constructing a CWinApp makes
 * it the current application, so one must exist before AfxWinMain runs. AfxWinMain stores the
 * command line, derives the names, then calls InitApplication, InitInstance and ExitInstance in
 * that order. Message boxes and help go through the same object, which supplies owner window and
 * title, and exceptions end in AfxReportError or are passed over silently.
 */
#include "WinApp.h"

#include <new>

#include "Restart.h"
#include "WindowApi.h"
#include "framework/Module.h"
#include "framework/Strings.h"

namespace {

CWinApp* g_pApp = nullptr;

constexpr UINT AFX_IDS_APP_TITLE = 0xE000;

} // namespace

CWinApp* AfxGetApp()
{
    return g_pApp;
}

CWnd* AfxGetMainWnd()
{
    return g_pApp != nullptr ? g_pApp->m_pMainWnd : nullptr;
}

CString AfxHelpPathFromModulePath(const CString& strModulePath)
{
    const std::string_view path = strModulePath.View();
    const size_t nSlash = path.find_last_of("/\\");
    const size_t nDot = path.rfind('.');
    // A dot counts as an extension only after the last slash: "/opt/a.b/prog" becomes
    // "/opt/a.b/prog.HLP", while "/opt/prog.exe" becomes "/opt/prog.HLP".
    const bool bHasExtension = nDot != std::string_view::npos && (nSlash == std::string_view::npos || nDot > nSlash);
    CString strHelp(bHasExtension ? path.substr(0, nDot) : path);
    strHelp += ".HLP";
    return strHelp;
}

int CWinThread::ExitInstance()
{
    return 0;
}

LRESULT CWinThread::ProcessWndProcException(CException*, const MSG* pMsg)
{
    // A window whose creation failed is not created; anything else goes on unreported.
    return pMsg != nullptr && pMsg->message == WM_INITDIALOG ? FALSE : 0;
}

BEGIN_MESSAGE_MAP(CWinApp, CWinThread)
END_MESSAGE_MAP()

CWinApp::CWinApp(LPCSTR lpszAppName)
{
    if (lpszAppName != nullptr) {
        m_strAppName = lpszAppName;
        m_bAppNameGiven = true;
    }
    // The application constructed last is the current one.
    g_pApp = this;
}

CWinApp::~CWinApp()
{
    // Clears the pointer only if it still names this object, so destroying an older one leaves a
    // newer one in force.
    if (g_pApp == this)
        g_pApp = nullptr;
}

void CWinApp::SetNamesFromModulePath(const CString& strModulePath)
{
    m_strExeName = AfxExeNameFromPath(strModulePath);
    // The title is chosen in order: the constructor's name, the string resource, then the
    // executable's name.
    if (!m_bAppNameGiven && !AfxLoadString(AFX_IDS_APP_TITLE, m_strAppName))
        m_strAppName = m_strExeName;
    m_strHelpFilePath = AfxHelpPathFromModulePath(strModulePath);
    m_strProfileName = m_strExeName + ".INI";
    m_bNamesDerived = true;
    // The internet session and every message box go by this name.
    AfxSetAppName(m_strAppName);
}

void CWinApp::SetRegistryKey(LPCSTR lpszRegistryKey)
{
    // Kept for profile values, of which the program has none: nothing is written.
    m_strRegistryKey = lpszRegistryKey;
    // Replaces the ".INI" name set by SetNamesFromModulePath, so it has to run after that, for
    // instance in InitInstance.
    m_strProfileName = m_strAppName;
}

BOOL CWinApp::InitInstance()
{
    // Registers for restart only when the flag is set, which must happen before this runs. The
    // result is TRUE either way.
    if (m_dwRestartManagerSupportFlags & AFX_RESTART_MANAGER_SUPPORT_RESTART) {
        GUID guid{};
        afxwin::CoCreateGuid(&guid); // on failure the identifier is all zeros
        m_strRestartIdentifier = AfxFormatRestartIdentifier(guid);
        m_strRestartCommandLine = AfxBuildRestartCommandLine(m_strCmdLine, m_strRestartIdentifier);
        afxwin::RegisterApplicationRestart(m_strRestartCommandLine, 0);
    }
    return TRUE;
}

int CWinApp::ExitInstance()
{
    // A normal close is a success to whoever started the program.
    return 0;
}

LRESULT AfxReportWndProcException(CException* e, const MSG* pMsg)
{
    LRESULT lResult = 0;
    if (pMsg != nullptr && pMsg->message == WM_COMMAND)
        lResult = TRUE; // the command counts as handled
    // Memory exceptions get a system-modal warning, CUserException ends the action without a box,
    // and anything else gets the stop icon.
    if (dynamic_cast<CMemoryException*>(e) != nullptr)
        AfxReportError(*e, MB_ICONEXCLAMATION | MB_SYSTEMMODAL, AFX_IDP_INTERNAL_FAILURE);
    else if (dynamic_cast<CUserException*>(e) == nullptr)
        AfxReportError(*e, MB_ICONSTOP, AFX_IDP_INTERNAL_FAILURE);
    return lResult;
}

LRESULT CWinApp::ProcessWndProcException(CException* e, const MSG* pMsg)
{
    // Failures while creating or painting a window go to the base class, which shows no box; a box
    // during painting could itself cause more painting.
    if (pMsg != nullptr && (pMsg->message == WM_INITDIALOG || pMsg->message == WM_PAINT))
        return CWinThread::ProcessWndProcException(e, pMsg);
    return AfxReportWndProcException(e, pMsg);
}

int CWinApp::DoMessageBox(LPCSTR lpszPrompt, UINT nType, UINT)
{
    HWND hWndOwner = m_pMainWnd != nullptr ? m_pMainWnd->m_hWnd : nullptr;
    // Adds the exclamation icon only when the caller chose none and the buttons are OK or OK and
    // Cancel.
    if ((nType & MB_ICONMASK) == 0 && ((nType & MB_TYPEMASK) == MB_OK || (nType & MB_TYPEMASK) == MB_OKCANCEL))
        nType |= MB_ICONEXCLAMATION;
    // Until a name is given or derived m_strAppName is empty, so the title falls back to
    // AfxGetAppName.
    const bool bAppNameKnown = m_bAppNameGiven || m_bNamesDerived;
    return afxwin::MessageBoxA(hWndOwner, lpszPrompt, bAppNameKnown ? m_strAppName.GetString() : AfxGetAppName(), nType);
}

void CWinApp::WinHelp(uintptr_t dwData, UINT nCmd)
{
    HWND hWndMain = m_pMainWnd != nullptr ? m_pMainWnd->m_hWnd : nullptr;
    // Before the names are derived there is no help path; null makes WinHelpA fail, and the user
    // sees the failure message.
    const LPCSTR pszHelpFile = m_bNamesDerived ? m_strHelpFilePath.GetString() : nullptr;
    if (!afxwin::WinHelpA(hWndMain, pszHelpFile, nCmd, dwData))
        AfxMessageBox(AFX_IDP_FAILED_TO_LAUNCH_HELP);
}

void CWinApp::OnHelp()
{
    // The main window supplies the context; a CDialog adds its help id to HID_BASE_RESOURCE.
    // Without a main window it is 0.
    const DWORD dwContext = m_pMainWnd != nullptr ? m_pMainWnd->GetHelpContext() : 0;
    WinHelp(dwContext, HELP_CONTEXT);
}

HICON CWinApp::LoadIcon(UINT nIDResource) const
{
    return afxwin::LoadAppIcon(nIDResource);
}

BOOL AfxWinInit(const CString& strCmdLine)
{
    CWinApp* pApp = AfxGetApp();
    if (pApp == nullptr)
        return FALSE;
    pApp->m_strCmdLine = strCmdLine;
    pApp->SetNamesFromModulePath(AfxGetModuleFileName());
    return TRUE;
}

int AfxWinMain(const CString& strCmdLine)
{
    CWinApp* pApp = AfxGetApp();
    if (pApp == nullptr)
        return -1;
    try {
        if (!AfxWinInit(strCmdLine) || !pApp->InitApplication())
            return -1;
        // A dialog application does its work inside InitInstance; no message loop follows.
        pApp->InitInstance();
        // The exit code comes from ExitInstance alone; what InitInstance returns does not affect
        // it.
        return pApp->ExitInstance();
    } catch (CException& e) {
        AfxReportError(e, MB_ICONSTOP, AFX_IDP_INTERNAL_FAILURE);
    } catch (const std::bad_alloc&) {
        // A failed allocation throws std::bad_alloc, which is no CException, so it is wrapped to
        // be reported like other memory errors.
        CMemoryException e;
        AfxReportError(e, MB_ICONEXCLAMATION | MB_SYSTEMMODAL, AFX_IDP_INTERNAL_FAILURE);
    }
    return -1;
}

int AfxMessageBox(LPCSTR lpszText, UINT nType, UINT nIDHelp)
{
    // Goes through the virtual DoMessageBox when there is an application, so a derived class can
    // replace the box; otherwise the box has no owner.
    if (CWinApp* pApp = AfxGetApp())
        return pApp->DoMessageBox(lpszText, nType, nIDHelp);
    return afxwin::MessageBoxA(nullptr, lpszText, AfxGetAppName(), nType);
}

int AfxMessageBox(UINT nIDPrompt, UINT nType, UINT nIDHelp)
{
    CString strPrompt;
    AfxLoadString(nIDPrompt, strPrompt);
    // A help id of -1 stands for "same as the prompt".
    if (nIDHelp == static_cast<UINT>(-1))
        nIDHelp = nIDPrompt;
    return AfxMessageBox(strPrompt.GetString(), nType, nIDHelp);
}
