// GetQuarnMusicFile.exe driven from outside, as a user would: another process in the
// same Wine prefix finds the main window, types into its boxes, clicks and presses
// keys, and reads what the window shows. Pages come from the loopback server.
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "TestPaths.h"
#include "framework/CodePage.h"
#include "framework/InternetApi.h"
#include "link/MediaHost.h"

// After the framework's headers, whose names WinINet's macros would otherwise replace.
#include <wininet.h>

namespace {

constexpr int kPollLimit = 600; // polls of 50 ms: the bound of every wait below
constexpr int IDC_PAGE_URL = 1000;
constexpr int IDC_MEDIA_URL = 1001;
constexpr int IDC_READ_URL = 1002;
const wchar_t kCaption[] = L"获取Quarn音乐文件：By Orvik Peldra";

std::string WindowsPath(std::string path)
{
    if (!path.empty() && path[0] == '/') {
        for (char& ch : path)
            ch = ch == '/' ? '\\' : ch;
        path = "Z:" + path;
    }
    return path;
}

std::wstring Text(HWND hWnd)
{
    wchar_t text[4096] = {};
    ::SendMessageW(hWnd, WM_GETTEXT, 4096, reinterpret_cast<LPARAM>(text));
    return text;
}

void SetText(HWND hWnd, const std::wstring& text)
{
    ::SendMessageW(hWnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

std::wstring Wide(const std::string& ascii)
{
    return std::wstring(ascii.begin(), ascii.end());
}

// The description the framework shows for an internet error, as wide text.
std::wstring InternetErrorText(DWORD dwError)
{
    CString text;
    afxnet::GetErrorText(dwError, text);
    const int n = ::MultiByteToWideChar(CP_ACP, 0, text.GetString(), text.GetLength(), nullptr, 0);
    std::wstring wide(static_cast<size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_ACP, 0, text.GetString(), text.GetLength(), wide.data(), n);
    return wide;
}

// The pixels a window shows on the screen, row by row.
std::vector<COLORREF> ScreenPixels(HWND hWnd, int cx, int cy)
{
    RECT rc;
    ::GetWindowRect(hWnd, &rc);
    const HDC hScreen = ::GetDC(nullptr);
    const HDC hMemory = ::CreateCompatibleDC(hScreen);
    const HBITMAP hBitmap = ::CreateCompatibleBitmap(hScreen, cx, cy);
    const HGDIOBJ hOld = ::SelectObject(hMemory, hBitmap);
    ::BitBlt(hMemory, 0, 0, cx, cy, hScreen, rc.left, rc.top, SRCCOPY);
    std::vector<COLORREF> pixels;
    for (int y = 0; y < cy; ++y)
        for (int x = 0; x < cx; ++x)
            pixels.push_back(::GetPixel(hMemory, x, y));
    ::SelectObject(hMemory, hOld);
    ::DeleteObject(hBitmap);
    ::DeleteDC(hMemory);
    ::ReleaseDC(nullptr, hScreen);
    return pixels;
}

// The pixels of an icon drawn at its standard size on a plain background.
std::vector<COLORREF> IconPixels(HICON hIcon, int cx, int cy, COLORREF background)
{
    const HDC hScreen = ::GetDC(nullptr);
    const HDC hMemory = ::CreateCompatibleDC(hScreen);
    const HBITMAP hBitmap = ::CreateCompatibleBitmap(hScreen, cx, cy);
    const HGDIOBJ hOld = ::SelectObject(hMemory, hBitmap);
    const HBRUSH hBrush = ::CreateSolidBrush(background);
    const RECT rc = {0, 0, cx, cy};
    ::FillRect(hMemory, &rc, hBrush);
    ::DrawIcon(hMemory, 0, 0, hIcon);
    std::vector<COLORREF> pixels;
    for (int y = 0; y < cy; ++y)
        for (int x = 0; x < cx; ++x)
            pixels.push_back(::GetPixel(hMemory, x, y));
    ::DeleteObject(hBrush);
    ::SelectObject(hMemory, hOld);
    ::DeleteObject(hBitmap);
    ::DeleteDC(hMemory);
    ::ReleaseDC(nullptr, hScreen);
    return pixels;
}

struct OwnedPopup {
    HWND hOwner;
    HWND hFound;
};

BOOL CALLBACK FindOwnedDialog(HWND hWnd, LPARAM lParam)
{
    auto* pSearch = reinterpret_cast<OwnedPopup*>(lParam);
    wchar_t className[64] = {};
    ::GetClassNameW(hWnd, className, 64);
    if (std::wstring(className) == L"#32770" && ::GetWindow(hWnd, GW_OWNER) == pSearch->hOwner &&
        ::IsWindowVisible(hWnd)) {
        pSearch->hFound = hWnd;
        return FALSE;
    }
    return TRUE;
}

// One running instance of the program with its main window.
class CRunningApp {
public:
    explicit CRunningApp(const std::string& exePath = WindowsPath(QUARN_APP_EXE), const wchar_t* pszCaption = kCaption)
    {
        std::string commandLine = "\"" + exePath + "\"";
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        if (!::CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                              &m_process))
            return;
        for (int nPoll = 0; nPoll < kPollLimit && m_hDlg == nullptr; ++nPoll) {
            const HWND hWnd = ::FindWindowW(L"#32770", pszCaption);
            if (hWnd != nullptr && ::IsWindowVisible(hWnd)) {
                DWORD dwProcess = 0;
                ::GetWindowThreadProcessId(hWnd, &dwProcess);
                if (dwProcess == m_process.dwProcessId)
                    m_hDlg = hWnd;
            }
            if (m_hDlg == nullptr)
                ::Sleep(50);
        }
    }
    CRunningApp(const CRunningApp&) = delete;
    CRunningApp& operator=(const CRunningApp&) = delete;
    ~CRunningApp()
    {
        if (m_process.hProcess == nullptr)
            return;
        if (::WaitForSingleObject(m_process.hProcess, 0) == WAIT_TIMEOUT) {
            ::TerminateProcess(m_process.hProcess, 99);
            // Its files may be removed only once it has gone.
            ::WaitForSingleObject(m_process.hProcess, kPollLimit * 50);
        }
        ::CloseHandle(m_process.hThread);
        ::CloseHandle(m_process.hProcess);
    }

    HWND Dialog() const { return m_hDlg; }
    HWND Item(int nID) const { return ::GetDlgItem(m_hDlg, nID); }

    void Click(int nID) const { ::PostMessageW(Item(nID), BM_CLICK, 0, 0); }
    void Key(HWND hTarget, UINT vk) const
    {
        ::PostMessageW(hTarget, WM_KEYDOWN, vk, 1);
        ::PostMessageW(hTarget, WM_KEYUP, vk, 0xC0000001);
    }
    // A key pressed on the keyboard, which goes to the window with the focus: some keys
    // (F1) mean something only as input, not as posted messages.
    void PressKey(WORD vk) const
    {
        ::SetForegroundWindow(m_hDlg);
        INPUT inputs[2] = {};
        inputs[0].type = inputs[1].type = INPUT_KEYBOARD;
        inputs[0].ki.wVk = inputs[1].ki.wVk = vk;
        inputs[1].ki.dwFlags = KEYEVENTF_KEYUP;
        ::SendInput(2, inputs, sizeof(INPUT));
    }
    // Returns once the window's thread takes messages again: any command has ended.
    // (Sent messages overtake posted ones: call it only once the posted input is known
    // to have been taken, such as a command's request having reached the server.)
    void WaitIdle() const
    {
        DWORD_PTR dwResult = 0;
        ::SendMessageTimeoutW(m_hDlg, WM_NULL, 0, 0, SMTO_NORMAL, kPollLimit * 50, &dwResult);
    }
    // The control with the focus once it is hWanted, or whichever has it when the wait ends.
    HWND WaitForFocus(HWND hWanted) const
    {
        HWND hFocus = FocusedControl();
        for (int nPoll = 0; nPoll < kPollLimit && hFocus != hWanted; ++nPoll) {
            ::Sleep(50);
            hFocus = FocusedControl();
        }
        return hFocus;
    }
    HWND FocusedControl() const
    {
        GUITHREADINFO info{};
        info.cbSize = sizeof info;
        ::GetGUIThreadInfo(m_process.dwThreadId, &info);
        return info.hwndFocus;
    }
    // The error box the window owns, once it shows.
    HWND WaitForErrorBox() const
    {
        for (int nPoll = 0; nPoll < kPollLimit; ++nPoll) {
            OwnedPopup search{m_hDlg, nullptr};
            ::EnumWindows(&FindOwnedDialog, reinterpret_cast<LPARAM>(&search));
            if (search.hFound != nullptr)
                return search.hFound;
            ::Sleep(50);
        }
        return nullptr;
    }
    std::wstring WaitForText(int nID, const std::wstring& previous) const
    {
        for (int nPoll = 0; nPoll < kPollLimit; ++nPoll) {
            const std::wstring text = Text(Item(nID));
            if (text != previous)
                return text;
            ::Sleep(50);
        }
        return previous;
    }
    // The exit code once the process has ended, or STILL_ACTIVE.
    DWORD WaitForExit() const
    {
        ::WaitForSingleObject(m_process.hProcess, kPollLimit * 50);
        DWORD dwCode = STILL_ACTIVE;
        ::GetExitCodeProcess(m_process.hProcess, &dwCode);
        return dwCode;
    }

private:
    PROCESS_INFORMATION m_process{};
    HWND m_hDlg = nullptr;
};

class LoopbackPages {
public:
    std::string Put(const std::string& name, std::string_view bytes) const
    {
        quarnwin::WriteFile(quarnwin::RequiredEnv("QUARN_TEST_SERVER_DIR") + "\\" + name, bytes);
        return "http://127.0.0.1:" + quarnwin::RequiredEnv("QUARN_TEST_SERVER_PORT") + "/" + name;
    }
    // Waits until the server has logged a finished request for /name.
    bool WaitForRequest(const std::string& name) const
    {
        for (int nPoll = 0; nPoll < kPollLimit; ++nPoll) {
            std::ifstream log(quarnwin::RequiredEnv("QUARN_TEST_SERVER_LOG"));
            std::string line;
            while (std::getline(log, line)) {
                if (line.find("\t/" + name + "\t") != std::string::npos)
                    return true;
            }
            ::Sleep(50);
        }
        return false;
    }
};

// A copy of the program alone in a fresh folder, with nothing beside it but what a test puts there.
class CProgramCopy {
public:
    CProgramCopy() : m_exePath((m_dir.Path() / "GetQuarnMusicFile.exe").string())
    {
        Copy(QUARN_APP_EXE, m_exePath);
    }
    const std::string& ExePath() const { return m_exePath; }
    // Writes a file beside the program.
    void Write(const std::string& name, std::string_view bytes) const { m_dir.Write(name, bytes); }
    // Copies a file of the build beside the program under another name.
    void PutBeside(const char* pszBuildFile, const std::string& name) const
    {
        Copy(pszBuildFile, (m_dir.Path() / name).string());
    }

private:
    static void Copy(const char* pszBuildFile, const std::string& target)
    {
        if (!::CopyFileA(WindowsPath(pszBuildFile).c_str(), target.c_str(), TRUE))
            throw std::runtime_error("cannot copy " + std::string(pszBuildFile) + " to " + target);
    }

    quarnwin::TempDir m_dir;
    std::string m_exePath;
};

const std::string kTrackPage = "<html>\r\n<script>player({file: \"abc/123\", autostart: true});</script>\r\n";
const std::wstring kTrackLink = Wide("http://" QUARN_MEDIA_HOST "/djmusic/abc/123.mp4");

TEST(MainWindow, OpensIdleCentredWithTheFocusInThePageUrlBox)
{
    CRunningApp app;
    ASSERT_NE(app.Dialog(), nullptr);
    EXPECT_EQ(Text(app.Item(IDC_PAGE_URL)), L"");
    EXPECT_EQ(Text(app.Item(IDC_MEDIA_URL)), L"");
    EXPECT_EQ(Text(app.Item(IDC_READ_URL)), L"读取URL");
    EXPECT_EQ(app.FocusedControl(), app.Item(IDC_PAGE_URL));

    RECT rcWindow;
    RECT rcWork;
    ::GetWindowRect(app.Dialog(), &rcWindow);
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &rcWork, 0);
    // Where the dialog manager first puts the window is the work area's corner, so only
    // a work area away from the screen's corner shows whether it was centred.
    EXPECT_NE(rcWork.top, 0) << "the display needs a panel along its top, as scripts/win32-test.sh gives it";
    EXPECT_LE(std::abs((rcWindow.left - rcWork.left) - (rcWork.right - rcWindow.right)), 1);
    EXPECT_LE(std::abs((rcWindow.top - rcWork.top) - (rcWork.bottom - rcWindow.bottom)), 1);

    const LONG style = ::GetWindowLongW(app.Dialog(), GWL_STYLE);
    EXPECT_EQ(style & (WS_MAXIMIZEBOX | WS_THICKFRAME), 0);

    app.Key(app.Item(IDC_PAGE_URL), VK_ESCAPE);
    EXPECT_EQ(app.WaitForExit(), 0u);
}

TEST(MainWindow, ReadUrlShowsTheMediaLinkAndKeepsThePageUrl)
{
    const LoopbackPages pages;
    const std::wstring url = Wide(pages.Put("track.html", kTrackPage));
    CRunningApp app;
    ASSERT_NE(app.Dialog(), nullptr);
    SetText(app.Item(IDC_PAGE_URL), url);
    SetText(app.Item(IDC_MEDIA_URL), L"typed by the user");
    app.Click(IDC_READ_URL);
    EXPECT_EQ(app.WaitForText(IDC_MEDIA_URL, L"typed by the user"), kTrackLink);
    EXPECT_EQ(Text(app.Item(IDC_PAGE_URL)), url);
}

TEST(MainWindow, PageWithoutTheMarkerLeavesTheMediaBoxAlone)
{
    const LoopbackPages pages;
    const std::wstring url = Wide(pages.Put("plain.html", "<html>\r\nno player here\r\n</html>\r\n"));
    CRunningApp app;
    ASSERT_NE(app.Dialog(), nullptr);
    SetText(app.Item(IDC_PAGE_URL), url);
    SetText(app.Item(IDC_MEDIA_URL), L"an earlier link");
    app.Click(IDC_READ_URL);
    ASSERT_TRUE(pages.WaitForRequest("plain.html"));
    app.WaitIdle(); // a box would be open by now, as the command shows it before it ends
    EXPECT_EQ(Text(app.Item(IDC_MEDIA_URL)), L"an earlier link");
    OwnedPopup search{app.Dialog(), nullptr};
    ::EnumWindows(&FindOwnedDialog, reinterpret_cast<LPARAM>(&search));
    EXPECT_EQ(search.hFound, nullptr) << "no box for a page without a link";
}

TEST(MainWindow, FailureShowsTheErrorBoxAndTheWindowStaysUsable)
{
    const LoopbackPages pages;
    // Port 1 on loopback: nothing listens there.
    const std::wstring badUrl = L"http://127.0.0.1:1/none.html";
    CRunningApp app;
    ASSERT_NE(app.Dialog(), nullptr);
    SetText(app.Item(IDC_PAGE_URL), badUrl);
    SetText(app.Item(IDC_MEDIA_URL), L"kept");
    app.Click(IDC_READ_URL);

    const HWND hBox = app.WaitForErrorBox();
    ASSERT_NE(hBox, nullptr);
    EXPECT_EQ(Text(hBox), L"GetQuarnMusicFile");
    EXPECT_EQ(Text(::GetDlgItem(hBox, 0xFFFF)), InternetErrorText(ERROR_INTERNET_CANNOT_CONNECT));
    EXPECT_FALSE(::IsWindowEnabled(app.Dialog())) << "the box's owner takes no input";
    // The stop icon: what the box shows where its icon stands is the system's hand icon.
    HWND hIcon = nullptr;
    for (HWND hChild = ::GetWindow(hBox, GW_CHILD); hChild != nullptr; hChild = ::GetWindow(hChild, GW_HWNDNEXT)) {
        wchar_t className[32] = {};
        ::GetClassNameW(hChild, className, 32);
        if (std::wstring(className) == L"Static" && (::GetWindowLongW(hChild, GWL_STYLE) & SS_TYPEMASK) == SS_ICON)
            hIcon = hChild;
    }
    ASSERT_NE(hIcon, nullptr);
    ::UpdateWindow(hBox);
    const int cx = ::GetSystemMetrics(SM_CXICON);
    const int cy = ::GetSystemMetrics(SM_CYICON);
    const std::vector<COLORREF> shown = ScreenPixels(hIcon, cx, cy);
    const COLORREF background = shown.front(); // icons leave their corners clear
    EXPECT_EQ(shown, IconPixels(::LoadIconW(nullptr, MAKEINTRESOURCEW(32513) /*IDI_HAND*/), cx, cy, background));
    EXPECT_NE(shown, IconPixels(::LoadIconW(nullptr, MAKEINTRESOURCEW(32515) /*IDI_EXCLAMATION*/), cx, cy, background));
    EXPECT_EQ(Text(app.Item(IDC_PAGE_URL)), badUrl);
    EXPECT_EQ(Text(app.Item(IDC_MEDIA_URL)), L"kept");

    ::PostMessageW(hBox, WM_COMMAND, IDOK, 0);
    const std::wstring goodUrl = Wide(pages.Put("after.html", kTrackPage));
    for (int nPoll = 0; nPoll < kPollLimit && !::IsWindowEnabled(app.Dialog()); ++nPoll)
        ::Sleep(50);
    EXPECT_EQ(Text(app.Item(IDC_MEDIA_URL)), L"kept");
    SetText(app.Item(IDC_PAGE_URL), goodUrl);
    app.Click(IDC_READ_URL);
    EXPECT_EQ(app.WaitForText(IDC_MEDIA_URL, L"kept"), kTrackLink);
}

TEST(MainWindow, EmptyPageUrlIsAnInternetError)
{
    CRunningApp app;
    ASSERT_NE(app.Dialog(), nullptr);
    app.Click(IDC_READ_URL);
    const HWND hBox = app.WaitForErrorBox();
    ASSERT_NE(hBox, nullptr);
    EXPECT_FALSE(Text(::GetDlgItem(hBox, 0xFFFF)).empty());
    ::PostMessageW(hBox, WM_COMMAND, IDOK, 0);
}

// Enter in either edit box ends the window (IDOK); Escape anywhere ends it (IDCANCEL);
// Tab walks the page box, the media box, the button; Enter on the button reads the URL.
TEST(MainWindow, Keyboard)
{
    {
        CRunningApp app;
        ASSERT_NE(app.Dialog(), nullptr);
        app.Key(app.Item(IDC_PAGE_URL), VK_RETURN);
        EXPECT_EQ(app.WaitForExit(), 0u);
    }
    {
        const LoopbackPages pages;
        const std::wstring url = Wide(pages.Put("keys.html", kTrackPage));
        CRunningApp app;
        ASSERT_NE(app.Dialog(), nullptr);
        SetText(app.Item(IDC_PAGE_URL), url);
        app.Key(app.Item(IDC_PAGE_URL), VK_TAB);
        EXPECT_EQ(app.WaitForFocus(app.Item(IDC_MEDIA_URL)), app.Item(IDC_MEDIA_URL));
        app.Key(app.Item(IDC_MEDIA_URL), VK_TAB);
        ASSERT_EQ(app.WaitForFocus(app.Item(IDC_READ_URL)), app.Item(IDC_READ_URL));
        app.Key(app.Item(IDC_READ_URL), VK_RETURN);
        EXPECT_EQ(app.WaitForText(IDC_MEDIA_URL, L""), kTrackLink);
        app.Key(app.Item(IDC_READ_URL), VK_TAB);
        EXPECT_EQ(app.WaitForFocus(app.Item(IDC_PAGE_URL)), app.Item(IDC_PAGE_URL)) << "the tab order wraps";
        app.Key(app.Item(IDC_MEDIA_URL), VK_ESCAPE);
        EXPECT_EQ(app.WaitForExit(), 0u);
    }
}

// F1 asks the help engine for the main window's topic; when the engine cannot start the
// window says so, then goes on. The engine is started by name, found first in the
// program's folder: a broken file of that name there makes the start fail.
TEST(MainWindow, F1WhenTheHelpEngineFailsReportsThatHelpFailedToStart)
{
    const LoopbackPages pages;
    const CProgramCopy program; // no help file beside it either
    program.Write("winhlp32.exe", std::string("MZ") + std::string(62, '\0')); // no valid program
    CRunningApp app(program.ExePath());
    ASSERT_NE(app.Dialog(), nullptr);
    SetText(app.Item(IDC_MEDIA_URL), L"kept");
    app.PressKey(VK_F1);
    const HWND hBox = app.WaitForErrorBox();
    ASSERT_NE(hBox, nullptr);
    EXPECT_EQ(Text(hBox), L"GetQuarnMusicFile");
    EXPECT_EQ(Text(::GetDlgItem(hBox, 0xFFFF)), L"启动帮助失败。");
    EXPECT_FALSE(::IsWindowEnabled(app.Dialog())) << "the box's owner takes no input";

    ::PostMessageW(hBox, WM_COMMAND, IDOK, 0);
    for (int nPoll = 0; nPoll < kPollLimit && !::IsWindowEnabled(app.Dialog()); ++nPoll)
        ::Sleep(50);
    ASSERT_TRUE(::IsWindowEnabled(app.Dialog()));
    EXPECT_EQ(Text(app.Item(IDC_MEDIA_URL)), L"kept");
    SetText(app.Item(IDC_PAGE_URL), Wide(pages.Put("after-help.html", kTrackPage)));
    app.Click(IDC_READ_URL);
    EXPECT_EQ(app.WaitForText(IDC_MEDIA_URL, L"kept"), kTrackLink);
    app.Key(app.Item(IDC_PAGE_URL), VK_ESCAPE);
    EXPECT_EQ(app.WaitForExit(), 0u);
}

// A resource library beside the program, named after it and a language, replaces the
// program's own resources: the main window then comes from the library's template.
TEST(MainWindow, SatelliteLibraryBesideTheProgramSuppliesTheWindow)
{
    char abbreviation[16] = {};
    // The user's language comes first among those the program looks for.
    ASSERT_NE(::GetLocaleInfoA(MAKELCID(::GetUserDefaultUILanguage(), SORT_DEFAULT), LOCALE_SABBREVLANGNAME,
                               abbreviation, sizeof abbreviation),
              0);
    const struct {
        std::string libraryName;
        const wchar_t* pszCaption;
    } cases[] = {
        {"GetQuarnMusicFileLOC.dll", L"Quarn satellite window"},
        {std::string("GetQuarnMusicFile") + abbreviation + ".dll", L"Quarn satellite window"},
        {"OtherProgramLOC.dll", kCaption}, // another program's library is not ours
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.libraryName);
        const CProgramCopy program;
        program.PutBeside(QUARN_SATELLITE_DLL, c.libraryName);
        CRunningApp app(program.ExePath(), c.pszCaption);
        ASSERT_NE(app.Dialog(), nullptr);
        EXPECT_EQ(Text(app.Dialog()), c.pszCaption);
        EXPECT_NE(app.Item(IDC_READ_URL), nullptr);
        app.Key(app.Item(IDC_PAGE_URL), VK_ESCAPE);
        EXPECT_EQ(app.WaitForExit(), 0u);
    }
}

} // namespace
