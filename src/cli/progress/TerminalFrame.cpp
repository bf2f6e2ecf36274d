#include "TerminalFrame.h"

#include <algorithm>
#include <atomic>
#include <string_view>

#include "TextWidth.h"
#include "framework/Console.h"

namespace progress {

namespace {

constexpr std::string_view kHideCursor = "\x1b[?25l";
constexpr std::string_view kShowCursor = "\x1b[?25h";
constexpr std::string_view kEraseLineEnd = "\x1b[K";
constexpr std::string_view kEraseBelow = "\x1b[J";

// Whether some frame hid the cursor, for RestoreNow on another thread.
std::atomic<bool> g_bCursorHidden{false};

std::string CursorUp(size_t nRows)
{
    return nRows == 0 ? std::string() : "\x1b[" + std::to_string(nRows) + "A";
}

} // namespace

// Where the next frame starts: the first row of the bars. A terminal that became
// narrower may have wrapped the old rows (some terminals rewrap on resize, some cut),
// so the old frame cannot be found again for sure: the new one starts below it.
std::string CTerminalFrame::MoveToStart(int nColumns)
{
    if (m_drawnWidths.empty())
        return "\r";
    const bool bMayHaveWrapped = nColumns < m_nDrawnColumns
        && std::any_of(m_drawnWidths.begin(), m_drawnWidths.end(), [nColumns](int n) { return n >= nColumns; });
    if (bMayHaveWrapped) {
        m_drawnWidths.clear();
        return "\n\r";
    }
    return "\r" + CursorUp(m_drawnWidths.size() - 1);
}

std::string CTerminalFrame::Draw(const std::vector<std::string>& rows, int nColumns, UINT nCodePage)
{
    if (rows.empty() && m_drawnWidths.empty())
        return {};
    std::string frame;
    if (!m_bCursorHidden && !rows.empty()) {
        frame += kHideCursor;
        m_bCursorHidden = true;
        g_bCursorHidden = true;
    }
    const size_t nOldRows = m_drawnWidths.size();
    frame += MoveToStart(nColumns);
    std::vector<int> widths;
    for (size_t i = 0; i < rows.size(); ++i) {
        if (i > 0)
            frame += "\n\r";
        frame += rows[i];
        frame += kEraseLineEnd;
        widths.push_back(DisplayWidth(rows[i], nCodePage));
    }
    if (rows.size() < nOldRows)
        frame += kEraseBelow;
    m_drawnWidths = std::move(widths);
    m_nDrawnColumns = nColumns;
    return frame;
}

std::string CTerminalFrame::Erase()
{
    if (m_drawnWidths.empty())
        return {};
    std::string bytes = MoveToStart(m_nDrawnColumns);
    bytes += kEraseBelow;
    m_drawnWidths.clear();
    return bytes;
}

std::string CTerminalFrame::Finish()
{
    std::string bytes = Erase();
    if (m_bCursorHidden) {
        bytes += kShowCursor;
        m_bCursorHidden = false;
    }
    g_bCursorHidden = false;
    return bytes;
}

void CTerminalFrame::RestoreNow() noexcept
{
    if (g_bCursorHidden.exchange(false)) {
        AfxWriteErrorOutput("\n");
        AfxWriteErrorOutput(kShowCursor);
    }
    AfxRestoreEscapeSequences();
}

} // namespace progress
