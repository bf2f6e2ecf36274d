// Restart registration with the desktop session, and the GUIDs that name it.
#include <QGuiApplication>
#include <QProcess>
#include <QSessionManager>
#include <QUuid>

#include "QtBackend.h"
#include "QtText.h"
#include "framework/ui/WindowApi.h"

namespace {

// Empty until RegisterApplicationRestart fills it. The session handlers read it when their signal
// arrives, so they hand over the latest registration.
QStringList g_restartCommand;

bool NeedsQuotes(const char* pszArg)
{
    // An empty argument would vanish between the blanks if it were not quoted.
    if (*pszArg == '\0')
        return true;
    for (const char* p = pszArg; *p; ++p) {
        if (*p == ' ' || *p == '\t' || *p == '"')
            return true;
    }
    return false;
}

} // namespace

QStringList AfxQtRestartCommand()
{
    return g_restartCommand;
}

// Starts at argv[1], leaving out the program's name. The arguments x, a b and an empty one give x
// "a b" "", while say"hi becomes "say"""hi".
CString AfxQtCommandLine(int argc, char** argv)
{
    CString strCommandLine;
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            strCommandLine += ' ';
        if (!NeedsQuotes(argv[i])) {
            strCommandLine += argv[i];
            continue;
        }
        // Quotes inside are tripled, which the session's command splitter reads back.
        strCommandLine += '"';
        for (const char* p = argv[i]; *p; ++p) {
            if (*p == '"')
                strCommandLine += "\"\"\"";
            else
                strCommandLine += *p;
        }
        strCommandLine += '"';
    }
    return strCommandLine;
}

namespace afxwin {

long CoCreateGuid(GUID* pGuid)
{
    // Results follow the Windows convention: 0 for success, a negative value for failure.
    if (pGuid == nullptr)
        return -1;
    const QUuid uuid = QUuid::createUuid();
    if (uuid.isNull())
        return -1;
    pGuid->Data1 = uuid.data1;
    pGuid->Data2 = uuid.data2;
    pGuid->Data3 = uuid.data3;
    for (int i = 0; i < 8; ++i)
        pGuid->Data4[i] = uuid.data4[i];
    return 0;
}

long RegisterApplicationRestart(const CString& strCommandLine, DWORD)
{
    // The cast gives null when there is no application object or only a QCoreApplication, which
    // has no session to register with.
    auto* pApp = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (pApp == nullptr)
        return -1;
    // Assigned, not appended, so registering again replaces the earlier command. The program's
    // path goes in as a list element of its own and is never split at blanks.
    g_restartCommand = QStringList{QCoreApplication::applicationFilePath()};
    g_restartCommand += QProcess::splitCommand(AfxQtString(strCommandLine));
#ifndef QT_NO_SESSIONMANAGER
    static bool s_bConnected = false;
    // Connects once per process; repeated registrations would otherwise stack up handlers that all
    // do the same.
    if (!s_bConnected) {
        s_bConnected = true;
        // Both requests get the command, whether the session manager asks for the state to be
        // saved or for data to be committed.
        QObject::connect(pApp, &QGuiApplication::saveStateRequest, pApp,
                         [](QSessionManager& manager) { manager.setRestartCommand(g_restartCommand); });
        QObject::connect(pApp, &QGuiApplication::commitDataRequest, pApp,
                         [](QSessionManager& manager) { manager.setRestartCommand(g_restartCommand); });
    }
    return 0;
#else
    return -1;
#endif
}

} // namespace afxwin
