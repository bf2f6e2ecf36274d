#include <windows.h>

#include <algorithm>
#include <atomic>
#include <string_view>

#include "framework/Console.h"

namespace {

// Not in the headers of every toolchain: the console mode bit that turns the escape
// sequences on (Windows 10 and later).
constexpr DWORD kVirtualTerminalProcessing = 0x0004;
// Saves the cursor where the sequences are understood, and so changes nothing there.
constexpr std::string_view kProbe = "\x1b" "7";

// The mode to give back, when this program changed it.
std::atomic<bool> g_bModeChanged{false};
std::atomic<DWORD> g_dwEarlierMode{0};

HANDLE ErrorOutput()
{
    return ::GetStdHandle(STD_ERROR_HANDLE);
}

int ConsoleColumns(HANDLE hOutput)
{
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!::GetConsoleScreenBufferInfo(hOutput, &info))
        return 0;
    return info.srWindow.Right - info.srWindow.Left + 1;
}

bool WriteAll(HANDLE hOutput, std::string_view bytes) noexcept
{
    while (!bytes.empty()) {
        DWORD dwWritten = 0;
        if (!::WriteFile(hOutput, bytes.data(), static_cast<DWORD>(bytes.size()), &dwWritten, nullptr)
            || dwWritten == 0)
            return false;
        bytes.remove_prefix(dwWritten);
    }
    return true;
}

int CellIndex(COORD cell, SHORT nWidth)
{
    return cell.Y * nWidth + cell.X;
}

// Whether the console obeys the sequences rather than printing them: some take the mode
// and still print them (Wine's console does). A printed probe moves the cursor; then
// its cells are blanked and the cursor goes back.
bool ObeysEscapeSequences(HANDLE hOutput)
{
    CONSOLE_SCREEN_BUFFER_INFO before{};
    CONSOLE_SCREEN_BUFFER_INFO after{};
    if (!::GetConsoleScreenBufferInfo(hOutput, &before) || !WriteAll(hOutput, kProbe)
        || !::GetConsoleScreenBufferInfo(hOutput, &after))
        return false;
    const SHORT nWidth = before.dwSize.X;
    const int nMoved = CellIndex(after.dwCursorPosition, nWidth) - CellIndex(before.dwCursorPosition, nWidth);
    if (nMoved == 0)
        return true;
    // The printed cells end at the cursor: as many as it moved, or, where the buffer
    // scrolled under them, one a byte.
    const int nProbe = static_cast<int>(kProbe.size());
    const int nCells = nMoved > 0 && nMoved <= nProbe ? nMoved : nProbe;
    const int nStart = std::max(CellIndex(after.dwCursorPosition, nWidth) - nCells, 0);
    const COORD start{static_cast<SHORT>(nStart % nWidth), static_cast<SHORT>(nStart / nWidth)};
    DWORD dwDone = 0;
    ::FillConsoleOutputCharacterA(hOutput, ' ', static_cast<DWORD>(nCells), start, &dwDone);
    ::SetConsoleCursorPosition(hOutput, start);
    return false;
}

} // namespace

bool AfxIsErrorOutputTerminal()
{
    DWORD dwMode = 0;
    return ::GetConsoleMode(ErrorOutput(), &dwMode) != 0;
}

int AfxGetErrorOutputColumns()
{
    return ConsoleColumns(ErrorOutput());
}

int AfxGetOutputColumns()
{
    return ConsoleColumns(::GetStdHandle(STD_OUTPUT_HANDLE));
}

bool AfxIsInputTerminal()
{
    DWORD dwMode = 0;
    return ::GetConsoleMode(::GetStdHandle(STD_INPUT_HANDLE), &dwMode) != 0;
}

bool AfxEnableEscapeSequences()
{
    const HANDLE hOutput = ErrorOutput();
    DWORD dwMode = 0;
    if (!::GetConsoleMode(hOutput, &dwMode))
        return false;
    if ((dwMode & kVirtualTerminalProcessing) == 0) {
        // Older consoles refuse the mode: they would print the sequences as text.
        if (!::SetConsoleMode(hOutput, dwMode | kVirtualTerminalProcessing))
            return false;
        g_dwEarlierMode = dwMode;
        g_bModeChanged = true;
    }
    if (ObeysEscapeSequences(hOutput))
        return true;
    AfxRestoreEscapeSequences();
    return false;
}

void AfxRestoreEscapeSequences() noexcept
{
    if (g_bModeChanged.exchange(false))
        ::SetConsoleMode(ErrorOutput(), g_dwEarlierMode);
}

void AfxWriteErrorOutput(std::string_view bytes) noexcept
{
    WriteAll(ErrorOutput(), bytes);
}
