#include <windows.h>

#include "framework/Console.h"

namespace {

// Not in the headers of every toolchain: the console mode bit that turns the escape
// sequences on (Windows 10 and later).
constexpr DWORD kVirtualTerminalProcessing = 0x0004;

HANDLE ErrorOutput()
{
    return ::GetStdHandle(STD_ERROR_HANDLE);
}

} // namespace

bool AfxIsErrorOutputTerminal()
{
    DWORD dwMode = 0;
    return ::GetConsoleMode(ErrorOutput(), &dwMode) != 0;
}

int AfxGetErrorOutputColumns()
{
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!::GetConsoleScreenBufferInfo(ErrorOutput(), &info))
        return 0;
    return info.srWindow.Right - info.srWindow.Left + 1;
}

bool AfxEnableEscapeSequences()
{
    DWORD dwMode = 0;
    if (!::GetConsoleMode(ErrorOutput(), &dwMode))
        return false;
    // Older consoles refuse the mode and would print the sequences as text.
    return (dwMode & kVirtualTerminalProcessing) != 0
        || ::SetConsoleMode(ErrorOutput(), dwMode | kVirtualTerminalProcessing) != 0;
}

void AfxWriteErrorOutput(std::string_view bytes) noexcept
{
    while (!bytes.empty()) {
        DWORD dwWritten = 0;
        if (!::WriteFile(ErrorOutput(), bytes.data(), static_cast<DWORD>(bytes.size()), &dwWritten, nullptr)
            || dwWritten == 0)
            return;
        bytes.remove_prefix(dwWritten);
    }
}
