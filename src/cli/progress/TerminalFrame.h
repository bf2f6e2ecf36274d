// What the bars have put on the terminal, and the bytes that redraw or take them away:
// every escape sequence of the progress display. Not thread-safe; its owner serialises
// the calls.
#pragma once

#include <string>
#include <vector>

#include "framework/Types.h"

namespace progress {

class CTerminalFrame {
public:
    // The bytes that replace what is drawn by rows on a terminal nColumns wide, each row
    // overwritten in place and its old end erased, in one write: nothing is blanked
    // first, so nothing flickers. The cursor is hidden while rows are shown.
    std::string Draw(const std::vector<std::string>& rows, int nColumns, UINT nCodePage);
    // The bytes that erase what is drawn, leaving the cursor where its first row began.
    std::string Erase();
    // Erase, and the cursor shown again.
    std::string Finish();
    bool IsEmpty() const { return m_drawnWidths.empty(); }

    // For an exit that cannot wait for Finish: gives the cursor back if bars hid it,
    // and the terminal its mode. Any thread.
    static void RestoreNow() noexcept;

private:
    std::string MoveToStart(int nColumns);

    // The rows' widths when drawn, and the terminal's width then.
    std::vector<int> m_drawnWidths;
    int m_nDrawnColumns = 0;
    bool m_bCursorHidden = false;
};

} // namespace progress
