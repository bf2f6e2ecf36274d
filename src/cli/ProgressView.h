// Download progress on the error output: bars (one line per active download and a
// total, redrawn in place) or plain lines for logs, or nothing. Every line that the
// command line writes while bars are drawn goes through here, so that it lands above
// them instead of inside them. This class chooses the mode, keeps the downloads and
// runs the drawing thread; the lines are laid out in progress/LineLayout and
// progress/LogLines, and put on the terminal by progress/TerminalFrame.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "OutputLines.h"
#include "ProgressSlot.h"
#include "ResolveOptions.h"
#include "framework/Threads.h"
#include "framework/Types.h"
#include "progress/LogLines.h"
#include "progress/TerminalFrame.h"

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

    // A line of the command line's own, above the bars.
    void PassOn(void (COutputLines::*pfnWrite)(std::string_view), std::string_view line);
    void DrawLoop();
    void DrawLocked(bool bSample);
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
    progress::CTerminalFrame m_frame;

    CWorkerThread m_drawer;
};
