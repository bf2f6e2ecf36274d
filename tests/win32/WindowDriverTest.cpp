// GetQuarnMusicFile.exe driven from outside, as a user would: another process in the
// same Wine prefix finds the main window, types into its boxes, clicks and presses
// keys, and reads what the window shows. Pages come from the loopback server.
#include <windows.h>

#include <oleacc.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "KeyboardCases.h"
#include "TestPaths.h"
#include "framework/CodePage.h"
#include "framework/InternetApi.h"
#include "link/MediaHost.h"

// After the framework's headers, whose names WinINet's macros would otherwise replace.
#include <wininet.h>

namespace {

constexpr int kPollLimit = 600; // polls of 50 ms: the bound of every wait below
const wchar_t kCaption[] = L"获取Quarn音乐文件：By Orvik Peldra";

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
    explicit CRunningApp(const std::string& exePath = quarnwin::WindowsPath(QUARN_APP_EXE),
                         const wchar_t* pszCaption = kCaption, const std::string& arguments = "")
    {
        std::string commandLine = "\"" + exePath + "\"" + (arguments.empty() ? "" : " " + arguments);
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
    // The program started under a Unix locale. Wine takes a program's user-interface
    // language from the Unix locale it starts in, which a Windows parent's environment
    // does not reach: the program starts as Wine starts a Unix command, and is found by
    // its caption.
    CRunningApp(const std::string& exePath, const wchar_t* pszCaption, const char* pszUnixLocale)
    {
        using PfnSpawn = LONG(WINAPI*)(char* const*, int);
        const auto pfnSpawn = reinterpret_cast<PfnSpawn>(
            reinterpret_cast<void (*)()>(::GetProcAddress(::GetModuleHandleA("ntdll.dll"), "__wine_unix_spawnvp")));
        if (pfnSpawn == nullptr)
            return;
        std::string shell = "/bin/sh";
        std::string script = std::string("LC_ALL=") + pszUnixLocale + " LANG=" + pszUnixLocale +
                             " exec \"${WINELOADER:-wine}\" \"$0\"";
        std::string dashC = "-c";
        std::string program = exePath;
        char* argv[] = {shell.data(), dashC.data(), script.data(), program.data(), nullptr};
        if (pfnSpawn(argv, FALSE) != 0)
            return;
        for (int nPoll = 0; nPoll < kPollLimit && m_hDlg == nullptr; ++nPoll) {
            const HWND hWnd = ::FindWindowW(L"#32770", pszCaption);
            if (hWnd != nullptr && ::IsWindowVisible(hWnd))
                m_hDlg = hWnd;
            else
                ::Sleep(50);
        }
        if (m_hDlg != nullptr) {
            m_process.dwThreadId = ::GetWindowThreadProcessId(m_hDlg, &m_process.dwProcessId);
            m_process.hProcess = ::OpenProcess(PROCESS_ALL_ACCESS, FALSE, m_process.dwProcessId);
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
        if (m_process.hThread != nullptr)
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
    // Keys pressed on the keyboard, held down in order and let go in reverse; they go to
    // the window with the focus. Some keys (F1, Shift+Tab) mean something only as input,
    // not as posted messages.
    void Press(const std::vector<WORD>& keys, bool bExtended = false) const
    {
        ::SetForegroundWindow(m_hDlg);
        std::vector<INPUT> inputs(keys.size() * 2);
        for (size_t i = 0; i < keys.size(); ++i) {
            INPUT& down = inputs[i];
            INPUT& up = inputs[inputs.size() - 1 - i];
            down.type = up.type = INPUT_KEYBOARD;
            down.ki.wVk = up.ki.wVk = keys[i];
            down.ki.dwFlags = bExtended ? KEYEVENTF_EXTENDEDKEY : 0;
            up.ki.dwFlags = KEYEVENTF_KEYUP | down.ki.dwFlags;
        }
        ::SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
    }
    // A click of the left mouse button at a point of the screen.
    void ClickAt(POINT pt) const
    {
        ::SetForegroundWindow(m_hDlg);
        ::SetCursorPos(pt.x, pt.y);
        INPUT inputs[2] = {};
        inputs[0].type = inputs[1].type = INPUT_MOUSE;
        inputs[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
        inputs[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
        ::SendInput(2, inputs, sizeof(INPUT));
    }
    // Moves the focus to a control the way the dialog manager does.
    void FocusOn(int nID) const
    {
        ::PostMessageW(m_hDlg, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(Item(nID)), TRUE);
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
    // Returns once the window takes input again (its error box has closed), or the wait ends.
    void WaitEnabled() const
    {
        for (int nPoll = 0; nPoll < kPollLimit && !::IsWindowEnabled(m_hDlg); ++nPoll)
            ::Sleep(50);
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
    bool WaitForRequest(const std::string& name) const { return !RequestLine(name).empty(); }
    // The User-Agent of the finished request for /name.
    // The log's seventh column: method, target, status, bytes sent, bytes planned,
    // outcome, User-Agent (more columns may follow).
    std::string AgentOf(const std::string& name) const
    {
        const std::string line = RequestLine(name);
        std::size_t nStart = 0;
        for (int nColumn = 0; nColumn < 6 && nStart != std::string::npos; ++nColumn) {
            nStart = line.find('\t', nStart);
            if (nStart != std::string::npos)
                ++nStart;
        }
        if (nStart == std::string::npos)
            return {};
        return line.substr(nStart, line.find('\t', nStart) - nStart);
    }

private:
    // The server's log line for /name once it is there, or empty.
    static std::string RequestLine(const std::string& name)
    {
        for (int nPoll = 0; nPoll < kPollLimit; ++nPoll) {
            for (const std::string& line : quarnwin::ServerLogLines()) {
                if (line.find("\t/" + name + "\t") != std::string::npos)
                    return line;
            }
            ::Sleep(50);
        }
        return {};
    }
};

// A copy of the program alone in a fresh folder, with nothing beside it but what a test puts there.
class CProgramCopy {
public:
    explicit CProgramCopy(const std::string& exeName = "GetQuarnMusicFile.exe")
        : m_exePath((m_dir.Path() / exeName).string())
    {
        Copy(QUARN_APP_EXE, m_exePath);
    }
    const std::string& ExePath() const { return m_exePath; }
    std::string Folder() const { return m_dir.Path().string(); }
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
        if (!::CopyFileA(quarnwin::WindowsPath(pszBuildFile).c_str(), target.c_str(), TRUE))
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
    app.WaitEnabled();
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

// The keyboard as typed: the table both windows run (tests/cases/KeyboardCases.h). Rows
// share a running program until one ends it; a help engine that cannot start stands
// beside it, so that F1 shows the same box as on Linux.
std::vector<WORD> VirtualKeys(keyboardcases::Key key)
{
    using keyboardcases::Key;
    switch (key) {
    case Key::Tab:
        return {VK_TAB};
    case Key::ShiftTab:
        return {VK_SHIFT, VK_TAB};
    case Key::Enter:
    case Key::KeypadEnter:
        return {VK_RETURN};
    case Key::Space:
        return {VK_SPACE};
    case Key::Escape:
        return {VK_ESCAPE};
    case Key::F1:
        return {VK_F1};
    case Key::AltF4:
        break;
    }
    return {VK_MENU, VK_F4};
}

TEST(MainWindow, Keyboard)
{
    using keyboardcases::Outcome;
    const LoopbackPages pages;
    const std::wstring url = Wide(pages.Put("keys.html", kTrackPage));
    const CProgramCopy program;
    program.Write("winhlp32.exe", std::string("MZ") + std::string(62, '\0')); // no valid program
    std::unique_ptr<CRunningApp> app;
    for (const keyboardcases::Row& c : keyboardcases::kRows) {
        SCOPED_TRACE(c.name);
        if (app == nullptr) {
            app = std::make_unique<CRunningApp>(program.ExePath());
            ASSERT_NE(app->Dialog(), nullptr);
            SetText(app->Item(IDC_PAGE_URL), url);
        }
        SetText(app->Item(IDC_MEDIA_URL), L"");
        app->FocusOn(c.nFocus);
        ASSERT_EQ(app->WaitForFocus(app->Item(c.nFocus)), app->Item(c.nFocus));
        // The keypad's Enter is Enter with the extended-key flag.
        app->Press(VirtualKeys(c.key), c.key == keyboardcases::Key::KeypadEnter);
        switch (c.outcome) {
        case Outcome::FocusMoves:
            EXPECT_EQ(app->WaitForFocus(app->Item(c.nFocusAfter)), app->Item(c.nFocusAfter));
            break;
        case Outcome::ReadsUrl:
            EXPECT_EQ(app->WaitForText(IDC_MEDIA_URL, L""), kTrackLink);
            break;
        case Outcome::ShowsHelpBox: {
            const HWND hBox = app->WaitForErrorBox();
            ASSERT_NE(hBox, nullptr);
            EXPECT_EQ(Text(::GetDlgItem(hBox, 0xFFFF)), L"启动帮助失败。");
            ::PostMessageW(hBox, WM_COMMAND, IDOK, 0);
            app->WaitEnabled();
            break;
        }
        case Outcome::EndsWithOk:
        case Outcome::EndsWithCancel:
            EXPECT_EQ(app->WaitForExit(), 0u);
            app.reset();
            break;
        }
    }
}

// The middle of the caption's close button, found by asking the window what lies where
// along the caption; {-1, -1} when there is none.
POINT CloseButtonPoint(HWND hWnd)
{
    RECT rc;
    ::GetWindowRect(hWnd, &rc);
    const int y = rc.top + ::GetSystemMetrics(SM_CYFIXEDFRAME) + ::GetSystemMetrics(SM_CYCAPTION) / 2;
    int xRight = -1;
    for (int x = rc.right - 1; x > rc.left; --x) {
        const LRESULT hit = ::SendMessageW(hWnd, WM_NCHITTEST, 0, MAKELPARAM(x, y));
        if (hit == HTCLOSE && xRight < 0)
            xRight = x;
        else if (hit != HTCLOSE && xRight >= 0)
            return {(x + 1 + xRight) / 2, y};
    }
    return {-1, -1};
}

TEST(MainWindow, TheCloseButtonEndsTheProgramWithStatus0)
{
    CRunningApp app;
    ASSERT_NE(app.Dialog(), nullptr);
    const POINT pt = CloseButtonPoint(app.Dialog());
    ASSERT_GE(pt.x, 0) << "no close button on the caption";
    app.ClickAt(pt);
    EXPECT_EQ(app.WaitForExit(), 0u);
}

// The application's name is the executable's file name: a renamed copy sends it as the
// agent name of its requests and shows it as the caption of its error box.
TEST(MainWindow, RenamedProgramGoesByItsNewName)
{
    const LoopbackPages pages;
    const CProgramCopy program("Track Links.exe");
    CRunningApp app(program.ExePath());
    ASSERT_NE(app.Dialog(), nullptr);
    SetText(app.Item(IDC_PAGE_URL), Wide(pages.Put("renamed.html", kTrackPage)));
    app.Click(IDC_READ_URL);
    EXPECT_EQ(app.WaitForText(IDC_MEDIA_URL, L""), kTrackLink);
    EXPECT_EQ(pages.AgentOf("renamed.html"), "Track Links");

    SetText(app.Item(IDC_PAGE_URL), L"http://127.0.0.1:1/none.html");
    app.Click(IDC_READ_URL);
    const HWND hBox = app.WaitForErrorBox();
    ASSERT_NE(hBox, nullptr);
    EXPECT_EQ(Text(hBox), L"Track Links");
    ::PostMessageW(hBox, WM_COMMAND, IDOK, 0);
}

// A file URL that names no file, against one whose folder is missing: the error box
// names the path with the file error's text for each.
TEST(MainWindow, MissingFileAndMissingFolderAreToldApart)
{
    const quarnwin::TempDir dir;
    const struct {
        std::string path;
        std::wstring before, after; // the message around the path
    } cases[] = {
        {(dir.Path() / "missing.html").string(), L"没有找到 ", L"。"},
        {(dir.Path() / "no such folder" / "track.html").string(), L"", L" 包含错误的路径。"},
    };
    CRunningApp app;
    ASSERT_NE(app.Dialog(), nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        SetText(app.Item(IDC_PAGE_URL), Wide(quarnwin::FileUrl(c.path)));
        app.Click(IDC_READ_URL);
        const HWND hBox = app.WaitForErrorBox();
        ASSERT_NE(hBox, nullptr);
        EXPECT_EQ(Text(::GetDlgItem(hBox, 0xFFFF)), c.before + Wide(c.path) + c.after);
        ::PostMessageW(hBox, WM_COMMAND, IDOK, 0);
        app.WaitEnabled();
    }
}

// Wine keeps no restart registration, but names what it was given in its debug output,
// which scripts/win32-wine.sh makes readable: "fixme:process:RegisterApplicationRestart
// (L"<command line>",<flags>)", with quotes and backslashes escaped by a backslash.
struct RestartRegistration {
    std::string commandLine;
    std::string flags;
};

std::vector<RestartRegistration> RestartRegistrations(const std::string& log)
{
    static const std::regex registration(R"re(RegisterApplicationRestart \(L"((?:[^"\\]|\\.)*)",(\d+)\))re");
    std::vector<RestartRegistration> found;
    for (std::sregex_iterator it(log.begin(), log.end(), registration), end; it != end; ++it) {
        const std::string escaped = (*it)[1];
        std::string commandLine;
        for (size_t i = 0; i < escaped.size(); ++i)
            commandLine += escaped[i] == '\\' && i + 1 < escaped.size() ? escaped[++i] : escaped[i];
        found.push_back({commandLine, (*it)[2]});
    }
    return found;
}

std::string ReadWholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// An environment variable set for the programs this one starts, restored afterwards.
class CScopedEnv {
public:
    CScopedEnv(const char* pszName, const char* pszValue) : m_name(pszName)
    {
        if (const char* pszSaved = std::getenv(pszName))
            m_saved = pszSaved;
        ::SetEnvironmentVariableA(pszName, pszValue);
    }
    CScopedEnv(const CScopedEnv&) = delete;
    CScopedEnv& operator=(const CScopedEnv&) = delete;
    ~CScopedEnv() { ::SetEnvironmentVariableA(m_name.c_str(), m_saved ? m_saved->c_str() : nullptr); }

private:
    std::string m_name;
    std::optional<std::string> m_saved;
};

// Every start registers its arguments for a restart, followed by " /RestartByRestartManager:"
// and a new identifier (upper-case hexadecimal but the third group), with flags 0.
TEST(Startup, RegistersTheRestartCommandLineWithANewIdentifier)
{
    const char kOldArgument[] = "/RestartByRestartManager:11111111-2222-3333-4444-555555555555";
    const struct {
        std::string arguments;
        std::string before; // the registered command line up to the new identifier
    } cases[] = {
        {"", " /RestartByRestartManager:"},
        {"-x \"a b\"", "-x \"a b\" /RestartByRestartManager:"},
        {kOldArgument, std::string(kOldArgument) + " /RestartByRestartManager:"}, // restarted: the old one stays
    };
    const std::string logPath = quarnwin::RequiredEnv("QUARN_TEST_WINE_LOG");
    const std::regex identifier("[0-9A-F]{8}-[0-9A-F]{4}-[0-9a-f]{4}-[0-9A-F]{4}-[0-9A-F]{12}");
    const CScopedEnv debug("WINEDEBUG", "-all,fixme+process");
    std::vector<std::string> identifiers;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        const size_t nLogBefore = ReadWholeFile(logPath).size();
        {
            CRunningApp app(quarnwin::WindowsPath(QUARN_APP_EXE), kCaption, c.arguments);
            ASSERT_NE(app.Dialog(), nullptr);
            app.Key(app.Item(IDC_PAGE_URL), VK_ESCAPE);
            EXPECT_EQ(app.WaitForExit(), 0u);
        }
        const auto registered = RestartRegistrations(ReadWholeFile(logPath).substr(nLogBefore));
        ASSERT_EQ(registered.size(), 1u);
        const std::string& commandLine = registered[0].commandLine;
        ASSERT_EQ(commandLine.substr(0, c.before.size()), c.before) << commandLine;
        const std::string id = commandLine.substr(c.before.size());
        EXPECT_TRUE(std::regex_match(id, identifier)) << id;
        EXPECT_EQ(registered[0].flags, "0");
        identifiers.push_back(id);
    }
    EXPECT_NE(identifiers[0], identifiers[1]) << "two starts, two identifiers";
}

// F1 reaches the help engine with the help file named like the program, ".HLP" for its
// extension, and the main window's context 0x20066 (HELP_CONTEXT, command 1).
TEST(MainWindow, F1AsksTheHelpEngineForTheWindowsTopic)
{
    const CProgramCopy program("Track Links.exe");
    program.PutBeside(QUARN_HELP_ENGINE, "winhlp32.exe");
    CRunningApp app(program.ExePath());
    ASSERT_NE(app.Dialog(), nullptr);
    app.FocusOn(IDC_READ_URL);
    ASSERT_EQ(app.WaitForFocus(app.Item(IDC_READ_URL)), app.Item(IDC_READ_URL));
    app.Press({VK_F1});
    const std::string recordPath = program.Folder() + "\\help-request.txt";
    std::string record;
    for (int nPoll = 0; nPoll < kPollLimit && record.empty(); ++nPoll) {
        record = ReadWholeFile(recordPath);
        if (record.empty())
            ::Sleep(50);
    }
    EXPECT_EQ(record, "arguments -x\ncommand 1 context 0x20066 file " + program.Folder() + "\\Track Links.HLP\n");
    app.WaitIdle();
    OwnedPopup search{app.Dialog(), nullptr};
    ::EnumWindows(&FindOwnedDialog, reinterpret_cast<LPARAM>(&search));
    EXPECT_EQ(search.hFound, nullptr) << "no box when the engine takes the request";
    app.Key(app.Item(IDC_PAGE_URL), VK_ESCAPE);
    EXPECT_EQ(app.WaitForExit(), 0u);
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
    app.Press({VK_F1});
    const HWND hBox = app.WaitForErrorBox();
    ASSERT_NE(hBox, nullptr);
    EXPECT_EQ(Text(hBox), L"GetQuarnMusicFile");
    EXPECT_EQ(Text(::GetDlgItem(hBox, 0xFFFF)), L"启动帮助失败。");
    EXPECT_FALSE(::IsWindowEnabled(app.Dialog())) << "the box's owner takes no input";

    ::PostMessageW(hBox, WM_COMMAND, IDOK, 0);
    app.WaitEnabled();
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

// The English satellite libraries: under an English user-interface language (Wine takes
// it from the program's Unix locale) the library of that language's
// abbreviation supplies the window and the framework's messages in English; under the
// prefix's Chinese the program's own resources stay, the libraries beside it or not.
TEST(MainWindow, EnglishLibrariesGiveTheWindowInTheUsersLanguage)
{
    const std::wstring kEnglishCaption = L"Get Quarn Music File: By Orvik Peldra";
    const struct {
        const char* pszLocale;
        std::vector<std::string> libraries; // the abbreviations beside the program
        const wchar_t* pszCaption;
        std::vector<std::wstring> texts; // the labels and the button
        std::wstring before, after;      // the message around a missing file's path
    } cases[] = {
        {"en_US.UTF-8", {"ENU"}, kEnglishCaption.c_str(), {L"Page:", L"Music:", L"Read URL"}, L"",
         L" was not found."},
        {"en_GB.UTF-8", {"ENG"}, kEnglishCaption.c_str(), {L"Page:", L"Music:", L"Read URL"}, L"",
         L" was not found."},
        {"zh_CN.UTF-8", {"ENU", "ENG"}, kCaption, {L"网页URL：", L"音乐URL：", L"读取URL"}, L"没有找到 ", L"。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszLocale);
        const CProgramCopy program;
        for (const std::string& abbreviation : c.libraries)
            program.PutBeside(abbreviation == "ENU" ? QUARN_ENU_DLL : QUARN_ENG_DLL,
                              "GetQuarnMusicFile" + abbreviation + ".dll");
        CRunningApp app(program.ExePath(), c.pszCaption, c.pszLocale);
        ASSERT_NE(app.Dialog(), nullptr);
        std::vector<std::wstring> texts;
        for (HWND hChild = ::GetWindow(app.Dialog(), GW_CHILD); hChild != nullptr;
             hChild = ::GetWindow(hChild, GW_HWNDNEXT)) {
            if (::GetDlgCtrlID(hChild) != IDC_PAGE_URL && ::GetDlgCtrlID(hChild) != IDC_MEDIA_URL)
                texts.push_back(Text(hChild));
        }
        EXPECT_EQ(texts, c.texts);

        const std::string missing = program.Folder() + "\\missing.html";
        SetText(app.Item(IDC_PAGE_URL), Wide(quarnwin::FileUrl(missing)));
        app.Click(IDC_READ_URL);
        const HWND hBox = app.WaitForErrorBox();
        ASSERT_NE(hBox, nullptr);
        EXPECT_EQ(Text(::GetDlgItem(hBox, 0xFFFF)), c.before + Wide(missing) + c.after);
        ::PostMessageW(hBox, WM_COMMAND, IDOK, 0);
        app.WaitEnabled();
        app.Key(app.Item(IDC_PAGE_URL), VK_ESCAPE);
        EXPECT_EQ(app.WaitForExit(), 0u);
    }
}

// What a screen reader asks of an edit box: its name, through oleacc.
std::wstring AccessibleName(HWND hWnd)
{
    IAccessible* pAccessible = nullptr;
    if (FAILED(::AccessibleObjectFromWindow(hWnd, static_cast<DWORD>(OBJID_CLIENT), IID_IAccessible,
                                            reinterpret_cast<void**>(&pAccessible))))
        return L"(no accessible object)";
    VARIANT self;
    ::VariantInit(&self);
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    BSTR name = nullptr;
    const HRESULT hr = pAccessible->get_accName(self, &name);
    std::wstring result = SUCCEEDED(hr) && name != nullptr ? std::wstring(name, ::SysStringLen(name)) : L"";
    ::SysFreeString(name);
    pAccessible->Release();
    return result;
}

// Whether this system's oleacc applies a name set through its annotation service: a
// window of this process is named so and asked for its name.
bool AnnotationsApply()
{
    constexpr GUID kClsidAccPropServices = {0xb5f8350b, 0x0548, 0x48b1, {0xa6, 0xee, 0x88, 0xbd, 0x00, 0xb4, 0xa5, 0xe7}};
    constexpr GUID kIidAccPropServices = {0x6e26e776, 0x04f0, 0x495d, {0x80, 0xe4, 0x33, 0x30, 0x35, 0x2e, 0x31, 0x69}};
    constexpr GUID kPropIdAccName = {0x608d3df8, 0x8128, 0x4aa7, {0xa4, 0x28, 0xf5, 0x5e, 0x49, 0x26, 0x72, 0x91}};
    IAccPropServices* pServices = nullptr;
    if (FAILED(::CoCreateInstance(kClsidAccPropServices, nullptr, CLSCTX_INPROC_SERVER, kIidAccPropServices,
                                  reinterpret_cast<void**>(&pServices))))
        return false;
    const HWND hProbe = ::CreateWindowW(L"Edit", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    const bool bApplied = SUCCEEDED(pServices->SetHwndPropStr(hProbe, static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF,
                                                              kPropIdAccName, L"probe")) &&
                          AccessibleName(hProbe) == L"probe";
    pServices->ClearHwndProps(hProbe, static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF, &kPropIdAccName, 1);
    ::DestroyWindow(hProbe);
    pServices->Release();
    return bApplied;
}

// Each edit box is named after its label, the label that follows it in the template:
// Windows by itself would take the static text before a box, leaving the first box
// nameless and giving the second the first one's label.
TEST(MainWindow, EditBoxesAreNamedAfterTheirLabels)
{
    ASSERT_TRUE(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    {
        CRunningApp app;
        ASSERT_NE(app.Dialog(), nullptr);
        const std::wstring pageName = AccessibleName(app.Item(IDC_PAGE_URL));
        const std::wstring mediaName = AccessibleName(app.Item(IDC_MEDIA_URL));
        app.Key(app.Item(IDC_PAGE_URL), VK_ESCAPE);
        EXPECT_EQ(app.WaitForExit(), 0u);
        if (AnnotationsApply()) {
            EXPECT_EQ(pageName, L"网页URL");
            EXPECT_EQ(mediaName, L"音乐URL");
        } else {
            // Wine's oleacc: the names are the system's own, which the program cannot change.
            ::CoUninitialize();
            GTEST_SKIP() << "this system's oleacc applies no annotated names (Wine's does not); it names the boxes "
                         << testing::PrintToString(pageName) << " and " << testing::PrintToString(mediaName);
        }
    }
    ::CoUninitialize();
}

} // namespace
