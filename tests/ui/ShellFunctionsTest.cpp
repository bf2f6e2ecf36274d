// The small computations of the application shell.
#include <QRegularExpression>

#include <gtest/gtest.h>

#include "framework/qt/QtBackend.h"
#include "framework/ui/DialogUnits.h"
#include "framework/ui/Restart.h"
#include "framework/Module.h"
#include "framework/ui/WinApp.h"
#include "ui/MinimizedIcon.h"

namespace {

// The expected values agree with (extent - 32 + 1) / 2 in integer arithmetic: 100 gives 69 / 2 =
// 34, 60 gives 29 / 2 = 14 and 33 gives 2 / 2 = 1. An empty client area gives -31 / 2 = -15,
// truncated towards zero. The third case has the size of the second at another origin, so only
// width and height count.
TEST(MinimizedIcon, CentresRoundingTheOddPixelForward)
{
    struct {
        RECT client;
        POINT expected;
    } const cases[] = {
        {{0, 0, 0, 0}, {-15, -15}},
        {{0, 0, 100, 60}, {34, 14}},
        {{10, 20, 110, 80}, {34, 14}},
        {{0, 0, 33, 33}, {1, 1}},
    };
    for (const auto& c : cases) {
        const POINT pt = CalcMinimizedIconPos(c.client, 32, 32);
        EXPECT_EQ(pt.x, c.expected.x);
        EXPECT_EQ(pt.y, c.expected.y);
    }
}

TEST(DialogUnits, ScaleByTheFontsBaseUnits)
{
    // Each edge is scaled by itself. Scaling the width instead would give 159*7/4 = 278.25, and 89
    // + 278 = 367 where the right edge must be 368.
    RECT rect = {51, 8, 51 + 159, 8 + 14};
    AfxMapDialogRect(rect, AFX_BASEUNITS{7, 15});
    // 51*7/4 = 89.25, 210*7/4 = 367.5 -> 368, 8*15/8 = 15, 22*15/8 = 41.25
    EXPECT_EQ(rect.left, 89);
    EXPECT_EQ(rect.right, 368);
    EXPECT_EQ(rect.top, 15);
    EXPECT_EQ(rect.bottom, 41);
    // The argument is a width that is divided by 52 and rounded to the nearest: 312 / 52 = 6, 338
    // / 52 = 6.5 and 337 / 52 = 6.48.
    EXPECT_EQ(AfxAverageCharWidth(52 * 6), 6);
    EXPECT_EQ(AfxAverageCharWidth(52 * 6 + 26), 7); // 6.5 rounds up
    EXPECT_EQ(AfxAverageCharWidth(52 * 6 + 25), 6);
}

TEST(RestartIdentifier, UpperCaseButTheThirdGroup)
{
    // The eight trailing bytes fill the last two groups, two bytes in the fourth and six in the
    // fifth. The bytes 0x0a and 0x01 check that leading zeros are kept.
    const GUID guid = {0x0a1b2c3dUL, 0xe4f5, 0xabcd, {0xef, 0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd}};
    EXPECT_EQ(AfxFormatRestartIdentifier(guid).Str(), "0A1B2C3D-E4F5-abcd-EF01-23456789ABCD");
    const GUID zero{};
    EXPECT_EQ(AfxFormatRestartIdentifier(zero).Str(), "00000000-0000-0000-0000-000000000000");
}

TEST(RestartCommandLine, AppendsTheArgumentToTheArguments)
{
    // The blank goes before the new argument even when there are no old ones, hence the leading
    // blank in the first expected text.
    const CString id("0A1B2C3D-E4F5-abcd-EF01-23456789ABCD");
    struct {
        const char* args;
        const char* expected;
    } const cases[] = {
        {"", " /RestartByRestartManager:0A1B2C3D-E4F5-abcd-EF01-23456789ABCD"},
        {"-x \"a b\"", "-x \"a b\" /RestartByRestartManager:0A1B2C3D-E4F5-abcd-EF01-23456789ABCD"},
        // Restarted: the old argument stays and the new one follows.
        {" /RestartByRestartManager:11111111-2222-3333-4444-555555555555",
         " /RestartByRestartManager:11111111-2222-3333-4444-555555555555"
         " /RestartByRestartManager:0A1B2C3D-E4F5-abcd-EF01-23456789ABCD"},
        // Already there: nothing is added.
        {"/RestartByRestartManager:0A1B2C3D-E4F5-abcd-EF01-23456789ABCD",
         "/RestartByRestartManager:0A1B2C3D-E4F5-abcd-EF01-23456789ABCD"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AfxBuildRestartCommandLine(CString(c.args), id).Str(), c.expected);
}

TEST(RestartRegistration, EachStartRegistersANewIdentifierWithTheSession)
{
    CWinApp* pApp = AfxGetApp();
    const QRegularExpression format(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9a-f]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    // The application object is shared by all tests of the program, so the flags are put back
    // after the second start.
    const DWORD dwSaved = pApp->m_dwRestartManagerSupportFlags;
    pApp->m_dwRestartManagerSupportFlags = AFX_RESTART_MANAGER_SUPPORT_RESTART;
    // The qualified call runs the framework's own InitInstance even if the application's class
    // overrides it.
    pApp->CWinApp::InitInstance();
    const CString first = pApp->m_strRestartIdentifier;
    // Taken before the second start, which registers another identifier in place of this one.
    const QStringList firstCommand = AfxQtRestartCommand();
    pApp->CWinApp::InitInstance();
    const CString second = pApp->m_strRestartIdentifier;
    pApp->m_dwRestartManagerSupportFlags = dwSaved;

    EXPECT_TRUE(format.match(QString::fromStdString(first.Str())).hasMatch()) << first.Str();
    EXPECT_TRUE(format.match(QString::fromStdString(second.Str())).hasMatch()) << second.Str();
    EXPECT_NE(first, second);
    // The test program started without arguments.
    EXPECT_EQ(pApp->m_strRestartCommandLine.Str(), " /RestartByRestartManager:" + second.Str());
    // The session takes a list, so the argument stands alone as element 1, without the blank that
    // precedes it in the command line.
    ASSERT_EQ(firstCommand.size(), 2);
    EXPECT_EQ(firstCommand[1].toStdString(), "/RestartByRestartManager:" + first.Str());
}

TEST(CommandLine, RebuiltFromArgumentsSplitsBackTheSame)
{
    const char* argv[] = {"prog", "plain", "with blank", "", "quote\"inside"};
    // The program name is left out. Blanks and empty arguments need quotes, and a quote inside an
    // argument is written as three.
    const CString line = AfxQtCommandLine(5, const_cast<char**>(argv));
    EXPECT_EQ(line.Str(), "plain \"with blank\" \"\" \"quote\"\"\"inside\"");
    EXPECT_EQ(AfxQtCommandLine(1, const_cast<char**>(argv)).Str(), "");
}

TEST(ModuleNames, FollowTheExecutablesPath)
{
    // Only a suffix of the last path component is cut: the dot in "q.d" belongs to a directory,
    // and "My Tool.v2.exe" loses ".exe" but keeps ".v2".
    struct {
        const char* path;
        const char* exe;
        const char* help;
    } const cases[] = {
        {"/opt/q/GetQuarnMusicFile", "GetQuarnMusicFile", "/opt/q/GetQuarnMusicFile.HLP"},
        {"/opt/q/GetQuarnMusicFile.exe", "GetQuarnMusicFile", "/opt/q/GetQuarnMusicFile.HLP"},
        {"/opt/q.d/Renamed", "Renamed", "/opt/q.d/Renamed.HLP"},
        {"C:\\Tools\\My Tool.v2.exe", "My Tool.v2", "C:\\Tools\\My Tool.v2.HLP"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AfxExeNameFromPath(CString(c.path)).Str(), c.exe);
        EXPECT_EQ(AfxHelpPathFromModulePath(CString(c.path)).Str(), c.help);
    }
    // This program's own names come from its file.
    const CString path = AfxGetModuleFileName();
    EXPECT_EQ(AfxGetApp()->GetExeName(), AfxExeNameFromPath(path));
    EXPECT_EQ(AfxGetApp()->GetAppName(), AfxExeNameFromPath(path));
    EXPECT_EQ(CString(AfxGetAppName()), AfxExeNameFromPath(path));
    EXPECT_EQ(AfxGetApp()->GetHelpFilePath(), AfxHelpPathFromModulePath(path));
}

} // namespace
