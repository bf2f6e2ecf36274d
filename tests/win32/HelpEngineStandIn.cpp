// Stands in for the help engine (winhlp32.exe) beside a copy of the program, and writes
// down what it was asked, in help-request.txt beside itself:
//
//   arguments <its command line after its name>
//   command <n> context <0x...> file <help file path>
//
// Wine's WinHelp finds the engine by its window class "MS_WINHELP", starting
// "winhlp32.exe -x" when none is open, and hands it the request as WM_COPYDATA tagged
// 0xA1DE505: a WINHELP record with the help file's name after it. The engine answers
// TRUE (help shown) and ends; it also ends unasked after a minute.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

constexpr ULONG_PTR kWineHelpRequest = 0xA1DE505;
constexpr UINT_PTR kGiveUpTimer = 1;

struct HelpRequest {
    WORD size;
    WORD command;
    LONG data;
    LONG reserved;
    WORD ofsFilename;
    WORD ofsData;
};

std::string g_record; // what the request file will hold

std::string BesideThisProgram(const char* pszName)
{
    char path[MAX_PATH] = {};
    ::GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string dir = path;
    dir.erase(dir.find_last_of('\\') + 1);
    return dir + pszName;
}

// Written whole, then renamed: a reader never sees half a record.
void WriteRecord()
{
    const std::string part = BesideThisProgram("help-request.part");
    if (FILE* f = std::fopen(part.c_str(), "wb")) {
        std::fputs(g_record.c_str(), f);
        std::fclose(f);
        ::MoveFileExA(part.c_str(), BesideThisProgram("help-request.txt").c_str(), MOVEFILE_REPLACE_EXISTING);
    }
}

LRESULT CALLBACK EngineProc(HWND hWnd, UINT nMsg, WPARAM wParam, LPARAM lParam)
{
    if (nMsg == WM_COPYDATA) {
        const auto* pData = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        if (pData->dwData != kWineHelpRequest || pData->cbData < sizeof(HelpRequest))
            return FALSE;
        const auto* pRequest = static_cast<const HelpRequest*>(pData->lpData);
        const char* pszFile = pRequest->ofsFilename != 0
                                  ? static_cast<const char*>(pData->lpData) + pRequest->ofsFilename
                                  : "";
        char line[64];
        std::snprintf(line, sizeof line, "command %u context 0x%lx file ", pRequest->command,
                      static_cast<unsigned long>(pRequest->data));
        g_record += line;
        g_record += pszFile;
        g_record += "\n";
        WriteRecord();
        ::PostQuitMessage(0);
        return TRUE;
    }
    if (nMsg == WM_TIMER && wParam == kGiveUpTimer) {
        ::PostQuitMessage(1);
        return 0;
    }
    return ::DefWindowProcA(hWnd, nMsg, wParam, lParam);
}

} // namespace

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE, LPSTR lpCmdLine, int)
{
    g_record = std::string("arguments ") + lpCmdLine + "\n";
    WNDCLASSA wc{};
    wc.lpfnWndProc = &EngineProc;
    wc.hInstance = hInstance;
    wc.lpszClassName = "MS_WINHELP";
    if (!::RegisterClassA(&wc))
        return 1;
    // Before the first wait for a message: the caller looks for the window as soon as
    // this program waits for input.
    const HWND hWnd = ::CreateWindowA("MS_WINHELP", "help engine stand-in", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                                      hInstance, nullptr);
    if (hWnd == nullptr)
        return 1;
    ::SetTimer(hWnd, kGiveUpTimer, 60000, nullptr);
    MSG msg;
    while (::GetMessageA(&msg, nullptr, 0, 0) > 0)
        ::DispatchMessageA(&msg);
    ::DestroyWindow(hWnd);
    return static_cast<int>(msg.wParam);
}
