// The application object: names derived from the executable, start-up and shutdown,
// the main-window reference, the exception report of the window procedure and help.
#pragma once

#include "Wnd.h"
#include "framework/Exceptions.h"

class CWinThread : public CCmdTarget {
public:
    // The window that owns message boxes and receives the help command.
    CWnd* m_pMainWnd = nullptr;

    virtual BOOL InitInstance() { return FALSE; }
    virtual int ExitInstance();
    // Reports an exception that left a message handler; the result becomes the
    // message's result.
    virtual LRESULT ProcessWndProcException(CException* e, const MSG* pMsg);
};

#define AFX_RESTART_MANAGER_SUPPORT_RESTART 0x01

class CWinApp : public CWinThread {
public:
    // lpszAppName: the application name; null derives it from the executable.
    explicit CWinApp(LPCSTR lpszAppName = nullptr);
    ~CWinApp() override;

    // Names derived at start-up from the running executable's path (AfxWinInit); the
    // application name may also come from the constructor. Empty until then.
    const CString& GetAppName() const noexcept { return m_strAppName; }
    const CString& GetExeName() const noexcept { return m_strExeName; }
    const CString& GetHelpFilePath() const noexcept { return m_strHelpFilePath; }
    const CString& GetProfileName() const noexcept { return m_strProfileName; }
    const CString& GetRegistryKey() const noexcept { return m_strRegistryKey; }

    DWORD m_dwRestartManagerSupportFlags = 0;
    // The identifier of this start's restart registration (empty until registered).
    CString m_strRestartIdentifier;
    CString m_strRestartCommandLine;

    virtual BOOL InitApplication() { return TRUE; }
    // Registers for restart when m_dwRestartManagerSupportFlags asks for it.
    BOOL InitInstance() override;
    // 0: the program ended normally.
    int ExitInstance() override;
    LRESULT ProcessWndProcException(CException* e, const MSG* pMsg) override;

    // Shows a message box captioned with the application name, owned by the main window.
    virtual int DoMessageBox(LPCSTR lpszPrompt, UINT nType, UINT nIDPrompt);
    virtual void WinHelp(uintptr_t dwData, UINT nCmd = HELP_CONTEXT);
    HICON LoadIcon(UINT nIDResource) const;
    void SetRegistryKey(LPCSTR lpszRegistryKey);

    afx_msg void OnHelp();

    // Sets the derived names from a module path (what AfxWinInit does at start-up).
    void SetNamesFromModulePath(const CString& strModulePath);

    DECLARE_MESSAGE_MAP()

private:
    CString m_strAppName;
    CString m_strExeName;
    CString m_strHelpFilePath;
    CString m_strProfileName;
    CString m_strRegistryKey;
    CString m_strCmdLine;
    bool m_bAppNameGiven = false;
    bool m_bNamesDerived = false;

    friend BOOL AfxWinInit(const CString& strCmdLine);
};

// The one application object, or null before it is constructed.
CWinApp* AfxGetApp();
CWnd* AfxGetMainWnd();

// The help file path for a module path: its extension replaced by ".HLP", or ".HLP"
// appended when the file name has none.
CString AfxHelpPathFromModulePath(const CString& strModulePath);

// Start-up: derives the names and stores the command line (the arguments after the
// program's name).
BOOL AfxWinInit(const CString& strCmdLine);
// The framework's entry: AfxWinInit, InitApplication, InitInstance, then
// ExitInstance. Returns the exit code; a start-up step that raises is reported and
// gives -1.
int AfxWinMain(const CString& strCmdLine);

// What CWinApp::ProcessWndProcException does: reports e unless it is a
// CUserException; a failed command counts as handled.
LRESULT AfxReportWndProcException(CException* e, const MSG* pMsg);

int AfxMessageBox(LPCSTR lpszText, UINT nType = MB_OK, UINT nIDHelp = 0);
// Shows what e says (or string nMessageID when it says nothing) in a message box owned
// by the main window.
int AfxReportError(const CException& e, UINT nType = MB_OK, UINT nMessageID = 0);
int AfxMessageBox(UINT nIDPrompt, UINT nType = MB_OK, UINT nIDHelp = static_cast<UINT>(-1));
