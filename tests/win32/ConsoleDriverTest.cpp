// quarn-resolve.exe --download on a console of its own, against the loopback server that
// the test runner starts beside Wine (scripts/win32-wine.sh --with-server): the
// console's control events stop it as Ctrl+C and SIGTERM do on Linux, and its progress
// never leaves escape sequences on a console that prints them.
//
// The console is Wine's console window, so an X display is needed (scripts/win32-test.sh
// gives one). What Wine 8 delivers is Ctrl+C: pressed on the console, or sent with
// GenerateConsoleCtrlEvent to every process on it (this one ignores it). It refuses
// CTRL_BREAK_EVENT and any event for one process group (ERROR_INVALID_HANDLE), and
// closing its console window ends the programs without CTRL_CLOSE_EVENT; the program
// handles those two events as it handles Ctrl+C, untested here.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "TempFiles.h"
#include "TestPaths.h"
#include "download/PartFile.h"

namespace {

using namespace std::chrono_literals;
using quarntest::FileContents;

constexpr auto kWait = 60s; // bound on every wait for the program
constexpr std::size_t kSlowFileBytes = 3 << 20;

BOOL WINAPI IgnoreControlEvent(DWORD /*dwEvent*/)
{
    return TRUE;
}

struct Handle {
    HANDLE h = INVALID_HANDLE_VALUE;
    Handle() = default;
    explicit Handle(HANDLE handle) : h(handle) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle()
    {
        if (h != INVALID_HANDLE_VALUE && h != nullptr)
            ::CloseHandle(h);
    }
};

HANDLE OpenInheritable(const char* pszPath, DWORD dwCreation)
{
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    return ::CreateFileA(pszPath, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                         dwCreation, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Serves a page that links name's media file, and that file; returns the page's URL.
std::string ServeTrack(const std::string& name, const std::string& bytes)
{
    const std::string dir = quarnwin::RequiredEnv("QUARN_TEST_SERVER_DIR");
    std::filesystem::create_directories(dir + "\\djmusic");
    quarnwin::WriteFile(dir + "\\djmusic\\" + name + ".mp4", bytes);
    quarnwin::WriteFile(dir + "\\" + name + ".html", "player.setup({file: \"" + name + "\", x: 1});\n");
    return "http://127.0.0.1:" + quarnwin::RequiredEnv("QUARN_TEST_SERVER_PORT") + "/" + name + ".html";
}

std::string MediaHost()
{
    return "127.0.0.1:" + quarnwin::RequiredEnv("QUARN_TEST_SERVER_PORT");
}

std::set<std::string> Listing(const std::filesystem::path& dir)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.insert(entry.path().filename().string());
    return names;
}

// quarn-resolve.exe started on this process's console, its standard output in a file.
class Program {
public:
    // bErrorOnConsole: standard error is the console (for progress), else a file.
    Program(const std::vector<std::string>& args, const std::filesystem::path& outputDir, bool bErrorOnConsole)
        : m_out(outputDir.string() + ".out"), m_err(outputDir.string() + ".err")
    {
        std::string commandLine = "\"" + quarnwin::WindowsPath(QUARN_RESOLVE_EXE) + "\"";
        for (const std::string& arg : args)
            commandLine += " \"" + arg + "\"";
        const Handle input(OpenInheritable("NUL", OPEN_EXISTING));
        const Handle output(OpenInheritable(m_out.c_str(), CREATE_ALWAYS));
        const Handle error(bErrorOnConsole ? OpenInheritable("CONOUT$", OPEN_EXISTING)
                                           : OpenInheritable(m_err.c_str(), CREATE_ALWAYS));
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = input.h;
        startup.hStdOutput = output.h;
        startup.hStdError = error.h;
        PROCESS_INFORMATION info{};
        if (!::CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                              &info))
            throw std::runtime_error("cannot start " + commandLine);
        ::CloseHandle(info.hThread);
        m_process.h = info.hProcess;
    }

    ~Program()
    {
        if (::WaitForSingleObject(m_process.h, 0) == WAIT_TIMEOUT) {
            ::TerminateProcess(m_process.h, 99);
            ::WaitForSingleObject(m_process.h, INFINITE);
        }
    }

    // The exit status, or -1 when it did not end in time.
    int Wait()
    {
        if (::WaitForSingleObject(m_process.h, static_cast<DWORD>(kWait / 1ms)) != WAIT_OBJECT_0)
            return -1;
        DWORD dwStatus = 0;
        ::GetExitCodeProcess(m_process.h, &dwStatus);
        return static_cast<int>(dwStatus);
    }

    std::string Out() const { return FileContents(m_out); }
    std::string Err() const { return FileContents(m_err); }

private:
    std::string m_out;
    std::string m_err;
    Handle m_process;
};

class Console : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ::FreeConsole();
        s_bConsole = ::AllocConsole() != 0;
        ::SetConsoleCtrlHandler(&IgnoreControlEvent, TRUE);
    }

    void SetUp() override
    {
        m_screen.h = OpenInheritable("CONOUT$", OPEN_EXISTING);
        DWORD dwMode = 0;
        ASSERT_TRUE(s_bConsole && ::GetConsoleMode(m_screen.h, &dwMode))
            << "no console: Wine's console is a window, which needs an X display";
        ClearScreen();
    }

    void ClearScreen()
    {
        CONSOLE_SCREEN_BUFFER_INFO info{};
        ASSERT_TRUE(::GetConsoleScreenBufferInfo(m_screen.h, &info));
        DWORD dwDone = 0;
        ::FillConsoleOutputCharacterA(m_screen.h, ' ', static_cast<DWORD>(info.dwSize.X * info.dwSize.Y), {0, 0},
                                      &dwDone);
        ::SetConsoleCursorPosition(m_screen.h, {0, 0});
    }

    // The screen's rows down to the cursor's, trailing blanks taken off.
    std::vector<std::string> Screen()
    {
        CONSOLE_SCREEN_BUFFER_INFO info{};
        ::GetConsoleScreenBufferInfo(m_screen.h, &info);
        std::vector<std::string> rows;
        for (SHORT y = 0; y <= info.dwCursorPosition.Y; ++y) {
            std::string row(static_cast<std::size_t>(info.dwSize.X), ' ');
            DWORD dwRead = 0;
            ::ReadConsoleOutputCharacterA(m_screen.h, row.data(), static_cast<DWORD>(row.size()), {0, y}, &dwRead);
            row.resize(dwRead);
            row.erase(row.find_last_not_of(' ') + 1);
            rows.push_back(row);
        }
        while (!rows.empty() && rows.back().empty())
            rows.pop_back();
        return rows;
    }

    DWORD ScreenMode()
    {
        DWORD dwMode = 0;
        ::GetConsoleMode(m_screen.h, &dwMode);
        return dwMode;
    }

    Handle m_screen;
    quarnwin::TempDir m_dir;
    static bool s_bConsole;
};

bool Console::s_bConsole = false;

void PressCtrlC()
{
    const Handle input(OpenInheritable("CONIN$", OPEN_EXISTING));
    INPUT_RECORD records[2]{};
    for (int i = 0; i < 2; ++i) {
        KEY_EVENT_RECORD& key = records[i].Event.KeyEvent;
        records[i].EventType = KEY_EVENT;
        key.bKeyDown = i == 0;
        key.wRepeatCount = 1;
        key.wVirtualKeyCode = 'C';
        key.uChar.AsciiChar = 3;
        key.dwControlKeyState = LEFT_CTRL_PRESSED;
    }
    DWORD dwWritten = 0;
    ASSERT_TRUE(::WriteConsoleInputA(input.h, records, 2, &dwWritten));
}

struct ControlCase {
    const char* name;
    void (*send)();
};

void PrintTo(const ControlCase& c, std::ostream* os)
{
    *os << c.name;
}

const ControlCase kControlCases[] = {
    {"CtrlCPressed", PressCtrlC},
    {"CtrlCEvent", [] { ASSERT_TRUE(::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)); }},
};

class ControlEvents : public Console, public testing::WithParamInterface<ControlCase> {};

std::string TrackBytes(std::size_t nCount, unsigned nSeed)
{
    std::string bytes(nCount, '\0');
    for (std::size_t i = 0; i < nCount; ++i)
        bytes[i] = static_cast<char>(((i + nSeed) * 7919) >> 3);
    return bytes;
}

TEST_P(ControlEvents, StopTheDownloadKeepThePartAndTheNextRunResumesIt)
{
    const std::string name = std::string("stop") + GetParam().name;
    const std::string bytes = TrackBytes(kSlowFileBytes, static_cast<unsigned>(name.size()));
    const std::string page = ServeTrack(name, bytes);
    const std::filesystem::path out = m_dir.Path() / "out";
    // What the part holds: its size, or the ranges its record lists when the file is
    // fetched at offsets.
    const auto bytesThere = [&] {
        CPartFile part(CString((out / (name + ".mp4")).string()));
        part.Open();
        return part.BytesThere();
    };
    {
        Program program({"--download", "--json", "--progress", "none", "--limit-rate", "200K", "--media-host",
                         MediaHost(), "--output-dir", out.string(), page},
                        out, false);
        const auto deadline = std::chrono::steady_clock::now() + kWait;
        while (bytesThere() < 100000 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(50ms);
        ASSERT_GE(bytesThere(), 100000u) << "the download never got under way: " << program.Err();
        GetParam().send();
        EXPECT_EQ(program.Wait(), 130) << program.Err();
        EXPECT_NE(program.Out().find("\"download_error\":{\"kind\":\"interrupted\""), std::string::npos)
            << program.Out();
    }
    EXPECT_EQ(Listing(out), (std::set<std::string>{name + ".mp4.part", name + ".mp4.part.validator"}));
    EXPECT_LT(bytesThere(), kSlowFileBytes);

    Program again({"--download", "--json", "--progress", "none", "--media-host", MediaHost(), "--output-dir",
                   out.string(), page},
                  out, false);
    EXPECT_EQ(again.Wait(), 0) << again.Err();
    EXPECT_NE(again.Out().find("\"resumed\":true"), std::string::npos) << again.Out();
    EXPECT_TRUE(FileContents(out / (name + ".mp4")) == bytes) << "the resumed file differs";
}

INSTANTIATE_TEST_SUITE_P(Table, ControlEvents, testing::ValuesIn(kControlCases),
                         [](const testing::TestParamInfo<ControlCase>& info) { return std::string(info.param.name); });

TEST_F(Console, AutoProgressLeavesNoEscapeSequenceAndTheModeAsItWas)
{
    const std::string first = ServeTrack("auto1", TrackBytes(1 << 20, 1));
    const std::string second = ServeTrack("auto2", TrackBytes(200000, 2));
    const DWORD dwModeBefore = ScreenMode();
    const std::filesystem::path out = m_dir.Path() / "auto";
    Program program({"--download", "--limit-rate", "1M", "--media-host", MediaHost(), "--output-dir",
                     out.string(), first, second},
                    out, true);
    EXPECT_EQ(program.Wait(), 0);
    EXPECT_EQ(program.Out(), "http://" + MediaHost() + "/djmusic/auto1.mp4\nhttp://" + MediaHost()
                                 + "/djmusic/auto2.mp4\n");
    // Bars that a console obeys end erased; a console that would print the sequences
    // gets none: either way nothing stays on the screen.
    const std::vector<std::string> screen = Screen();
    EXPECT_TRUE(screen.empty()) << screen.front();
    EXPECT_EQ(ScreenMode(), dwModeBefore);
}

TEST_F(Console, LinesProgressIsPlainText)
{
    const std::string page = ServeTrack("lines", TrackBytes(600000, 3));
    const std::filesystem::path out = m_dir.Path() / "lines";
    Program program({"--download", "--progress", "lines", "--limit-rate", "300K", "--media-host", MediaHost(),
                     "--output-dir", out.string(), page},
                    out, true);
    EXPECT_EQ(program.Wait(), 0);
    const std::vector<std::string> screen = Screen();
    ASSERT_GE(screen.size(), 2u) << "one line about every second, and one at the end";
    for (const std::string& row : screen) {
        EXPECT_EQ(row.rfind("lines.mp4  ", 0), 0u) << row;
        EXPECT_EQ(row.find('\x1b'), std::string::npos) << row;
    }
    EXPECT_NE(screen.back().find("100%"), std::string::npos) << screen.back();
    EXPECT_EQ(screen.back().substr(screen.back().size() - 4), "done");
}

} // namespace
