// Download progress on the error output: bars (one line per active download and a
// total, redrawn in place) or plain lines for logs, or nothing. Every line that the
// command line writes while bars are drawn goes through here, so that it lands above
// them instead of inside them. All drawing and every escape sequence live in
// ProgressView.cpp.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "OutputLines.h"
#include "ProgressSlot.h"
#include "framework/Threads.h"
#include "ResolveOptions.h"
#include "framework/Types.h"

enum class SlotEnd { Complete, AlreadyThere, Failed, Interrupted };

class CProgressView : public COutputLines {
public:
    // Auto draws bars when the error output is a terminal that takes escape sequences,
    // and nothing otherwise. lines: where the command line's own lines go.
    CProgressView(ProgressMode mode, COutputLines& lines);
    ~CProgressView() override;
    CProgressView(const CProgressView&) = delete;
    CProgressView& operator=(const CProgressView&) = delete;

    // A download to show from now on, as its observer.
    std::shared_ptr<CProgressSlot> Add(const CString& strName);
    void Remove(const std::shared_ptr<CProgressSlot>& pSlot, std::uint64_t nBytes, SlotEnd end);

    void Out(std::string_view line) override;
    void Err(std::string_view line) override;

    // Takes the bars away and gives the cursor back; nothing is drawn afterwards.
    void Close();
    // For an exit that cannot wait for Close: gives the cursor back if bars hid it.
    // Any thread.
    static void RestoreTerminalNow() noexcept;

private:
    struct ActiveSlot {
        std::shared_ptr<CProgressSlot> pSlot;
        CSlotView last; // as last sampled
    };

    void DrawLoop();
    void DrawLocked(bool bSample);
    std::string EraseLocked();
    std::string MoveToAreaStartLocked(int nColumns);
    void LogLinesLocked();
    void Write(std::string_view bytes);

    ProgressMode m_mode;
    COutputLines& m_lines;
    UINT m_nNameCodePage;

    CCriticalSection m_mutex;
    CConditionVariable m_wake;
    bool m_bClosed = false;
    std::vector<ActiveSlot> m_active;
    unsigned m_nFilesSeen = 0;
    unsigned m_nFilesEnded = 0;
    std::uint64_t m_nEndedBytes = 0;

    // What is on the screen: the rows' widths when drawn, and the width then.
    std::vector<int> m_drawnWidths;
    int m_nDrawnColumns = 0;
    bool m_bCursorHidden = false;

    CWorkerThread m_drawer;
};

// The layout, apart from the terminal, for tests.
namespace progress {

struct CTotalView {
    unsigned nFilesEnded = 0;
    unsigned nFilesSeen = 0;
    std::uint64_t nDone = 0;
    std::optional<std::uint64_t> nTotal;
    std::optional<double> rate;
    std::optional<std::chrono::seconds> left;
};

// Columns that text takes on a terminal, its bytes read in nCodePage: double-byte and
// East Asian wide characters take two, combining marks none.
int DisplayWidth(std::string_view text, UINT nCodePage);
// text cut at a character start to at most nColumns columns ("..." marks a cut).
std::string FitToWidth(std::string_view text, int nColumns, UINT nCodePage);
std::string FormatBytes(std::uint64_t nBytes);
std::string FormatDuration(std::chrono::seconds duration);
// One bar line, at most nColumns - 1 columns wide (the last column stays free so that
// no terminal wraps the line); fields drop out as the terminal narrows. nNameColumns:
// the name column's width shared by all lines.
std::string BarLine(const CSlotView& view, int nColumns, int nNameColumns, UINT nCodePage);
std::string TotalLine(const CTotalView& total, int nColumns, int nNameColumns);
// A line for logs: no escape sequences, no width limit.
std::string LogLine(const CSlotView& view);

} // namespace progress
