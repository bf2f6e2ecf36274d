// Walks GetQuarnMusicFile.exe through the states worth a picture: idle, a resolved
// link, an error box. At each it prints "STATE <name>" and waits for a line on its
// standard input (the caller takes the screenshot meanwhile).
//
//   win32_screenshot_driver PAGE_URL
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

// Polls of 50 ms: 600 of them bound each wait at about 30 seconds.
constexpr int kPollLimit = 600;
const wchar_t kCaption[] = L"获取Quarn音乐文件：By Orvik Peldra";

std::wstring Wide(const std::string& ascii)
{
    return std::wstring(ascii.begin(), ascii.end());
}

void Pause(const char* pszState)
{
    std::printf("STATE %s\n", pszState);
    // A piped stdout is buffered: without the flush the caller would never see the state, while
    // fgets waits here for its answer.
    std::fflush(stdout);
    char line[16];
    std::fgets(line, sizeof line, stdin);
}

HWND WaitForWindow(DWORD dwProcess)
{
    for (int nPoll = 0; nPoll < kPollLimit; ++nPoll) {
        const HWND hWnd = ::FindWindowW(L"#32770", kCaption);
        DWORD dwOwner = 0;
        // The caption alone could match another running copy, so the window must also belong to
        // the process started here.
        if (hWnd != nullptr && ::GetWindowThreadProcessId(hWnd, &dwOwner) && dwOwner == dwProcess &&
            ::IsWindowVisible(hWnd))
            return hWnd;
        ::Sleep(50);
    }
    return nullptr;
}

struct OwnedBox {
    HWND hOwner;
    HWND hFound;
};

BOOL CALLBACK FindOwnedBox(HWND hWnd, LPARAM lParam)
{
    auto* pSearch = reinterpret_cast<OwnedBox*>(lParam);
    if (::GetWindow(hWnd, GW_OWNER) == pSearch->hOwner && ::IsWindowVisible(hWnd)) {
        pSearch->hFound = hWnd;
        // FALSE ends the enumeration at the first match; WaitForOwnedBox reads hFound, not
        // EnumWindows' result.
        return FALSE;
    }
    return TRUE;
}

HWND WaitForOwnedBox(HWND hOwner)
{
    for (int nPoll = 0; nPoll < kPollLimit; ++nPoll) {
        OwnedBox search{hOwner, nullptr};
        ::EnumWindows(&FindOwnedBox, reinterpret_cast<LPARAM>(&search));
        if (search.hFound != nullptr)
            return search.hFound;
        ::Sleep(50);
    }
    return nullptr;
}

} // namespace

// Exits with 64 on wrong usage, 0 once the error box has been seen, and 1 when the program, its
// window or that box never came.
int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: win32_screenshot_driver PAGE_URL\n");
        return 64;
    }
    std::string exe = QUARN_APP_EXE;
    // A Unix path is reached through Wine's drive Z: "/b/app.exe" becomes "Z:\b\app.exe".
    if (!exe.empty() && exe[0] == '/') {
        for (char& ch : exe)
            ch = ch == '/' ? '\\' : ch;
        exe = "Z:" + exe;
    }
    std::string commandLine = "\"" + exe + "\"";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!::CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return 1;
    const HWND hDlg = WaitForWindow(process.dwProcessId);
    int nResult = 1;
    if (hDlg != nullptr) {
        Pause("idle");
        // The text is sent, so it is in place before the click. The click is posted: sent, it
        // would hold this thread until the command ended, error box included.
        const std::wstring url = Wide(argv[1]);
        ::SendMessageW(::GetDlgItem(hDlg, 1000), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(url.c_str()));
        ::PostMessageW(::GetDlgItem(hDlg, 1002), BM_CLICK, 0, 0);
        for (int nPoll = 0; nPoll < kPollLimit && ::GetWindowTextLengthW(::GetDlgItem(hDlg, 1001)) == 0; ++nPoll)
            ::Sleep(50);
        Pause("resolved");
        ::SendMessageW(::GetDlgItem(hDlg, 1000), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"http://127.0.0.1:1/"));
        ::PostMessageW(::GetDlgItem(hDlg, 1002), BM_CLICK, 0, 0);
        // The second address is port 1 on loopback, where a refused connection is expected to
        // bring up the box.
        if (const HWND hBox = WaitForOwnedBox(hDlg)) {
            Pause("error");
            ::PostMessageW(hBox, WM_COMMAND, IDOK, 0);
            nResult = 0;
        }
        ::PostMessageW(::GetDlgItem(hDlg, 1000), WM_KEYDOWN, VK_ESCAPE, 1);
    }
    // Without a main window no Escape was posted, so a program still running is ended here after
    // 600 * 50 = 30,000 ms.
    if (::WaitForSingleObject(process.hProcess, kPollLimit * 50) == WAIT_TIMEOUT)
        ::TerminateProcess(process.hProcess, 1);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return nResult;
}
