#include "ProgressView.h"

#include <algorithm>

#include "framework/Console.h"
#include "framework/FileSystem.h"
#include "progress/LineLayout.h"
#include "progress/TextWidth.h"
#include "progress/Totals.h"

using namespace std::chrono_literals;

namespace {

constexpr int kDefaultColumns = 80;

ProgressMode Resolve(ProgressMode mode)
{
    if (mode == ProgressMode::Auto)
        return AfxIsErrorOutputTerminal() && AfxEnableEscapeSequences() ? ProgressMode::Bar : ProgressMode::None;
    if (mode == ProgressMode::Bar)
        AfxEnableEscapeSequences(); // asked for: drawn whatever the answer
    return mode;
}

} // namespace

CProgressView::CProgressView(ProgressMode mode, COutputLines& lines)
    : m_mode(Resolve(mode)), m_lines(lines), m_nNameCodePage(AfxGetFileSystemCodePage())
{
    if (m_mode == ProgressMode::Bar || m_mode == ProgressMode::Lines)
        m_drawer = CWorkerThread([this] { DrawLoop(); });
}

CProgressView::~CProgressView()
{
    Close();
}

std::shared_ptr<CProgressSlot> CProgressView::Add(const CString& strName)
{
    auto pSlot = std::make_shared<CProgressSlot>(strName);
    std::lock_guard lock(m_mutex);
    CSlotView view;
    view.strName = strName;
    m_active.push_back(ActiveSlot{pSlot, std::move(view)});
    ++m_nFilesSeen;
    return pSlot;
}

void CProgressView::Remove(const std::shared_ptr<CProgressSlot>& pSlot, std::uint64_t nBytes, SlotEnd end)
{
    std::lock_guard lock(m_mutex);
    const auto it = std::find_if(m_active.begin(), m_active.end(), [&](const ActiveSlot& a) { return a.pSlot == pSlot; });
    if (it == m_active.end())
        return;
    if (m_mode == ProgressMode::Lines && !m_bClosed) {
        CSlotView view = pSlot->Sample(CProgressSlot::Clock::now());
        view.nDone = nBytes;
        Write(progress::EndLine(view, end) + "\n");
    }
    m_active.erase(it);
    ++m_nFilesEnded;
    m_nEndedBytes += nBytes;
}

void CProgressView::Out(std::string_view line)
{
    PassOn(&COutputLines::Out, line);
}

void CProgressView::Err(std::string_view line)
{
    PassOn(&COutputLines::Err, line);
}

void CProgressView::PassOn(void (COutputLines::*pfnWrite)(std::string_view), std::string_view line)
{
    std::lock_guard lock(m_mutex);
    if (m_frame.IsEmpty()) {
        (m_lines.*pfnWrite)(line);
        return;
    }
    Write(m_frame.Erase());
    (m_lines.*pfnWrite)(line);
    DrawLocked(false);
}

void CProgressView::Close()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_bClosed)
            return;
        m_bClosed = true;
        Write(m_frame.Finish());
        AfxRestoreEscapeSequences();
    }
    m_wake.NotifyAll();
    m_drawer.Join();
}

void CProgressView::RestoreTerminalNow() noexcept
{
    progress::CTerminalFrame::RestoreNow();
}

void CProgressView::Write(std::string_view bytes)
{
    if (!bytes.empty())
        AfxWriteErrorOutput(bytes);
}

void CProgressView::DrawLoop()
{
    const auto interval = m_mode == ProgressMode::Bar ? 125ms : 1000ms;
    std::unique_lock lock(m_mutex);
    while (!m_wake.WaitFor(lock, interval, [this] { return m_bClosed; })) {
        if (m_mode == ProgressMode::Bar)
            DrawLocked(true);
        else
            LogLinesLocked();
    }
}

void CProgressView::LogLinesLocked()
{
    std::string bytes;
    const auto now = CProgressSlot::Clock::now();
    for (ActiveSlot& active : m_active)
        bytes += progress::LogLine(active.pSlot->Sample(now)) + "\n";
    Write(bytes);
}

void CProgressView::DrawLocked(bool bSample)
{
    if (m_bClosed || m_mode != ProgressMode::Bar)
        return;
    int nColumns = AfxGetErrorOutputColumns();
    if (nColumns <= 0)
        nColumns = kDefaultColumns;

    const auto now = CProgressSlot::Clock::now();
    std::vector<CSlotView> views;
    int nWidestName = 0;
    for (ActiveSlot& active : m_active) {
        if (bSample)
            active.last = active.pSlot->Sample(now);
        views.push_back(active.last);
        nWidestName = std::max(nWidestName, progress::DisplayWidth(active.last.strName.View(), m_nNameCodePage));
    }
    const int nNameColumns = progress::NameColumns(nWidestName);

    std::vector<std::string> rows;
    for (const CSlotView& view : views)
        rows.push_back(progress::BarLine(view, nColumns, nNameColumns, m_nNameCodePage));
    if (m_nFilesSeen > 1 && !views.empty()) {
        const progress::CTotalView total = progress::SumUp(views, m_nFilesEnded, m_nFilesSeen, m_nEndedBytes);
        rows.push_back(progress::TotalLine(total, nColumns, nNameColumns));
    }
    Write(m_frame.Draw(rows, nColumns, m_nNameCodePage));
}
