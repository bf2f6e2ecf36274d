/*
 * Draws the state of the running downloads on the error output, as bars redrawn in place or as log
 * lines. The upper half is made of pure functions that turn a view into text of a known width in
 * columns, whatever the code page. The class below keeps the active slots under one mutex, and its
 * thread samples and draws them at a fixed pace until Close. Lines written through Out and Err
 * take the bars away, print and put them back. The widths of the rows last drawn tell whether bars
 * are on the screen and how far up the next frame starts, so whatever draws or erases has to keep
 * them current.
 */
#include "ProgressView.h"

#include <algorithm>
#include <atomic>
#include <cstdio>

#include "framework/CodePage.h"
#include "framework/Console.h"
#include "framework/FileSystem.h"

namespace progress {

namespace {

constexpr int kLongestName = 32;
// Fields are dropped before a longer name is cut below this width.
constexpr int kShortestName = 8;
// Brackets included, which leaves 18 cells inside.
constexpr int kBarColumns = 20;
constexpr std::string_view kCut = "...";

// Both ends belong to the range.
struct Range {
    char32_t first;
    char32_t last;
};

// East Asian wide and fullwidth characters, and the emoji blocks that terminals draw wide.
constexpr Range kWide[] = {
    {0x1100, 0x115F},   {0x2E80, 0x303E},   {0x3041, 0x33FF},   {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},
    {0xA000, 0xA4CF},   {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},   {0xFE30, 0xFE4F},   {0xFF00, 0xFF60},
    {0xFFE0, 0xFFE6},   {0x1F300, 0x1F64F}, {0x1F900, 0x1F9FF}, {0x20000, 0x3FFFD},
};
// Combining accents, zero width spaces and joiners, and variation selectors: they take bytes but
// no column.
constexpr Range kZeroWidth[] = {{0x0300, 0x036F}, {0x200B, 0x200F}, {0xFE00, 0xFE0F}};

template <size_t N>
bool InRanges(const Range (&ranges)[N], char32_t c)
{
    return std::any_of(std::begin(ranges), std::end(ranges), [c](const Range& r) { return c >= r.first && c <= r.last; });
}

// The character at text[i]: its length in bytes and its width in columns.
std::pair<size_t, int> NextChar(std::string_view text, size_t i, UINT nCodePage, const LeadByteSet& leadBytes)
{
    const unsigned char b = static_cast<unsigned char>(text[i]);
    if (nCodePage != 65001) {
        // In a double-byte code page both the bytes and the columns are two. A lead byte that ends
        // the text counts as a single character, so nothing past the end is taken.
        if (leadBytes[b] && i + 1 < text.size())
            return {2, 2};
        return {1, 1};
    }
    // The lead byte gives the length of the UTF-8 sequence. ASCII and stray continuation bytes
    // give 1, and a sequence cut off by the end of the text is counted byte by byte.
    size_t n = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    if (n == 1 || i + n > text.size())
        return {1, 1};
    // The mask keeps the payload bits of the lead byte, 0x0F for three bytes. E4 BD A0 builds up
    // as 4, 0x13D, 0x4F60, which lies in a wide range: 3 bytes, 2 columns.
    char32_t c = b & (0x7F >> n);
    for (size_t k = 1; k < n; ++k) {
        const unsigned char t = static_cast<unsigned char>(text[i + k]);
        if ((t & 0xC0) != 0x80)
            return {1, 1}; // not UTF-8: one column a byte
        c = (c << 6) | (t & 0x3F);
    }
    return {n, InRanges(kZeroWidth, c) ? 0 : InRanges(kWide, c) ? 2 : 1};
}

std::string Percent(const CSlotView& view)
{
    // Four blanks, as wide as "100%", keep the columns in place while the total is unknown.
    if (!view.nTotal)
        return "    ";
    const std::uint64_t nTotal = *view.nTotal;
    // A total of zero counts as complete, which also avoids the division by zero.
    const int nPercent = nTotal == 0 || view.nDone >= nTotal
        ? 100
        : static_cast<int>(static_cast<double>(view.nDone) * 100.0 / static_cast<double>(nTotal));
    char text[16];
    // 100% is kept for finished downloads: with very large counts the doubles can round to the
    // same value although bytes are still to come.
    std::snprintf(text, sizeof text, "%3d%%", nPercent > 99 && view.nDone < nTotal ? 99 : nPercent);
    return text;
}

std::string Bar(std::uint64_t nDone, std::optional<std::uint64_t> nTotal, int nWidth)
{
    std::string bar = "[";
    const int nInside = nWidth - 2;
    int nFull = 0;
    // Capping at the total keeps the count of blanks below from going negative. With 18 cells, 50
    // of 200 bytes give 4.5, so 4 are filled; an unknown total leaves the inside blank.
    if (nTotal && *nTotal > 0)
        nFull = static_cast<int>(static_cast<double>(std::min(nDone, *nTotal)) * nInside / static_cast<double>(*nTotal));
    else if (nTotal)
        nFull = nInside;
    bar.append(static_cast<size_t>(nFull), '#');
    bar.append(static_cast<size_t>(nInside - nFull), nTotal ? '.' : ' ');
    return bar + "]";
}

std::string Amount(std::uint64_t nDone, std::optional<std::uint64_t> nTotal)
{
    return nTotal ? FormatBytes(nDone) + "/" + FormatBytes(*nTotal) : FormatBytes(nDone);
}

std::string Rate(std::optional<double> rate)
{
    return rate ? FormatBytes(static_cast<std::uint64_t>(*rate)) + "/s" : std::string();
}

// A field of a bar line with the width it always takes, so that the columns stay put
// while values come and go.
struct Field {
    std::string text;
    int nWidth;
};

constexpr int kAmountColumns = 17; // "1023 MiB/1023 MiB"
constexpr int kRateColumns = 10;   // "1023 KiB/s"
constexpr int kLeftColumns = 7;    // "1:02:03"
constexpr int kPercentColumns = 4;

std::string RightAligned(const std::string& text, int nWidth)
{
    const int nText = static_cast<int>(text.size()); // fields are ASCII
    // A text that is too long is returned whole; Layout cuts the finished line instead.
    return nText >= nWidth ? text : std::string(static_cast<size_t>(nWidth - nText), ' ') + text;
}

// The name (or label) column and the fields after it. Which fields show depends on the
// terminal's width alone: the least important go first, time left, then the rate, the
// bar, the amount.
std::string Layout(std::string_view name, UINT nCodePage, int nColumns, int nNameColumns, std::string bar,
                   std::string percent, std::vector<Field> fields)
{
    // The last column stays free, so that a full row does not make the terminal wrap.
    const int nRoom = std::max(nColumns - 1, 1);
    for (;;) {
        int nFixed = kPercentColumns + (bar.empty() ? 0 : 1 + static_cast<int>(bar.size()));
        for (const Field& field : fields)
            nFixed += 2 + field.nWidth;
        // The name gets what the rest leaves. With 80 columns and a name column of 20, bar,
        // percent and three fields take 65, so the name gets 79 - 65 - 2 = 12. With 60 columns,
        // time left and rate have to go before the name fits, with 13.
        const int nName = std::min(nNameColumns, nRoom - nFixed - 2);
        const bool bFits = nName >= std::min(kShortestName, nNameColumns);
        // With nothing left to drop, the line is built even if it is too long, and the cut at the
        // end makes it fit. Each pass removes something, so the loop ends.
        if (bFits || (fields.empty() && bar.empty())) {
            std::string line = FitToWidth(name, std::max(nName, 1), nCodePage);
            // A cut in front of a wide character can leave the name a column short, so the padding
            // is counted from the real width.
            const int nPad = std::max(nName, 1) - DisplayWidth(line, nCodePage);
            line.append(static_cast<size_t>(std::max(nPad, 0)), ' ');
            line += "  ";
            if (!bar.empty())
                line += bar + " ";
            line += RightAligned(percent, kPercentColumns);
            for (const Field& field : fields)
                line += "  " + RightAligned(field.text, field.nWidth);
            line.erase(line.find_last_not_of(' ') + 1); // the line's old end is erased anyway
            return FitToWidth(line, nRoom, nCodePage);
        }
        // The last field goes first; the amount, at the front, outlives the bar.
        if (fields.size() > 1)
            fields.pop_back();
        else if (!bar.empty())
            bar.clear();
        else
            fields.clear();
    }
}

} // namespace

int DisplayWidth(std::string_view text, UINT nCodePage)
{
    const LeadByteSet leadBytes = AfxGetLeadByteSet(nCodePage);
    int nWidth = 0;
    for (size_t i = 0; i < text.size();) {
        const auto [nBytes, nColumns] = NextChar(text, i, nCodePage, leadBytes);
        i += nBytes;
        nWidth += nColumns;
    }
    return nWidth;
}

std::string FitToWidth(std::string_view text, int nColumns, UINT nCodePage)
{
    if (DisplayWidth(text, nCodePage) <= nColumns)
        return std::string(text);
    const int nKeep = nColumns - static_cast<int>(kCut.size());
    // Too narrow for any text: 2 columns give "..", zero or less an empty string.
    if (nKeep <= 0)
        return std::string(kCut.substr(0, static_cast<size_t>(std::max(nColumns, 0))));
    const LeadByteSet leadBytes = AfxGetLeadByteSet(nCodePage);
    size_t nEnd = 0;
    int nWidth = 0;
    while (nEnd < text.size()) {
        const auto [nBytes, nCharColumns] = NextChar(text, nEnd, nCodePage, leadBytes);
        // Characters are kept whole, so the result may be narrower than asked. Four wide
        // characters and more in 10 columns leave 7 for text: three fit, and with the dots the
        // result has 9 columns.
        if (nWidth + nCharColumns > nKeep)
            break;
        nWidth += nCharColumns;
        nEnd += nBytes;
    }
    return std::string(text.substr(0, nEnd)) + std::string(kCut);
}

std::string FormatBytes(std::uint64_t nBytes)
{
    static constexpr const char* kUnits[] = {"KiB", "MiB", "GiB", "TiB"};
    if (nBytes < 1024)
        return std::to_string(nBytes) + " B";
    double dValue = static_cast<double>(nBytes) / 1024;
    size_t nUnit = 0;
    // Stops at the last unit, so larger amounts show as thousands of TiB.
    while (dValue >= 1024 && nUnit + 1 < std::size(kUnits)) {
        dValue /= 1024;
        ++nUnit;
    }
    char text[32];
    // One decimal below 100 and none from there on: 1536 bytes give "1.5 KiB", 150 times 1024
    // bytes "150 KiB".
    std::snprintf(text, sizeof text, dValue < 100 ? "%.1f %s" : "%.0f %s", dValue, kUnits[nUnit]);
    return text;
}

std::string FormatDuration(std::chrono::seconds duration)
{
    const long long n = duration.count();
    // Below zero or from 100 hours up no figure is shown. Otherwise 75 s give "1:15" and 3723 s
    // "1:02:03".
    if (n < 0 || n >= 100 * 3600)
        return "--:--";
    char text[32];
    if (n >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", n / 3600, n / 60 % 60, n % 60);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", n / 60, n % 60);
    return text;
}

std::string BarLine(const CSlotView& view, int nColumns, int nNameColumns, UINT nCodePage)
{
    std::vector<Field> fields{{Amount(view.nDone, view.nTotal), kAmountColumns}};
    if (view.nRetry > 0) {
        // The retry text takes the place of rate and time left, and its width is theirs plus the
        // gap between them, so the line is laid out like its neighbours.
        fields.push_back({"retry " + std::to_string(view.nRetry) + " in "
                              + FormatDuration(view.retryIn.value_or(std::chrono::seconds(0))),
                          kRateColumns + 2 + kLeftColumns});
    } else {
        fields.push_back({Rate(view.rate), kRateColumns});
        fields.push_back({view.left ? FormatDuration(*view.left) : std::string(), kLeftColumns});
    }
    return Layout(view.strName.View(), nCodePage, nColumns, nNameColumns, Bar(view.nDone, view.nTotal, kBarColumns),
                  Percent(view), std::move(fields));
}

std::string TotalLine(const CTotalView& total, int nColumns, int nNameColumns)
{
    // Only a carrier for the two counts that Percent reads.
    CSlotView asSlot;
    asSlot.nDone = total.nDone;
    asSlot.nTotal = total.nTotal;
    const std::string label = "total " + std::to_string(total.nFilesEnded) + "/" + std::to_string(total.nFilesSeen);
    return Layout(label, 20127, nColumns, nNameColumns, Bar(total.nDone, total.nTotal, kBarColumns), Percent(asSlot),
                  {{Amount(total.nDone, total.nTotal), kAmountColumns},
                   {Rate(total.rate), kRateColumns},
                   {total.left ? FormatDuration(*total.left) : std::string(), kLeftColumns}});
}

// Unlike in a bar line, unknown values are left out instead of padded, and the line break is left
// to the caller. A waiting download ends with its retry and shows no rate.
std::string LogLine(const CSlotView& view)
{
    std::string line = view.strName.Str() + "  ";
    if (view.nTotal)
        line += Percent(view) + "  ";
    line += Amount(view.nDone, view.nTotal);
    if (view.nRetry > 0)
        return line + "  retry " + std::to_string(view.nRetry) + " in "
            + FormatDuration(view.retryIn.value_or(std::chrono::seconds(0)));
    if (view.rate)
        line += "  " + Rate(view.rate);
    if (view.left)
        line += "  " + FormatDuration(*view.left) + " left";
    return line;
}

} // namespace progress

namespace {

using namespace std::chrono_literals;

constexpr std::string_view kHideCursor = "\x1b[?25l";
constexpr std::string_view kShowCursor = "\x1b[?25h";
constexpr std::string_view kEraseLineEnd = "\x1b[K";
constexpr std::string_view kEraseBelow = "\x1b[J";
constexpr int kDefaultColumns = 80;

// Repeats the view's own flag for the whole process, so that RestoreTerminalNow needs neither the
// object nor its mutex.
std::atomic<bool> g_bCursorHidden{false};

ProgressMode Resolve(ProgressMode mode)
{
    // Escape sequences are switched on only after the output has proved to be a terminal.
    if (mode == ProgressMode::Auto)
        return AfxIsErrorOutputTerminal() && AfxEnableEscapeSequences() ? ProgressMode::Bar : ProgressMode::None;
    if (mode == ProgressMode::Bar)
        AfxEnableEscapeSequences(); // asked for: drawn whatever the answer
    return mode;
}

std::string CursorUp(size_t nRows)
{
    // No sequence at all for zero rows, because terminals take a count of 0 as 1.
    return nRows == 0 ? std::string() : "\x1b[" + std::to_string(nRows) + "A";
}

} // namespace

CProgressView::CProgressView(ProgressMode mode, COutputLines& lines)
    : m_mode(Resolve(mode)), m_lines(lines), m_nNameCodePage(AfxGetFileSystemCodePage())
{
    // Started in the body, when the members that DrawLoop uses are ready. The other modes have no
    // thread, yet their slots are still handed out and counted.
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
    // A redraw without sampling may come before the first sample, and would otherwise show a row
    // with no name.
    view.strName = strName;
    m_active.push_back(ActiveSlot{pSlot, std::move(view)});
    ++m_nFilesSeen;
    return pSlot;
}

void CProgressView::Remove(const std::shared_ptr<CProgressSlot>& pSlot, std::uint64_t nBytes, SlotEnd end)
{
    std::lock_guard lock(m_mutex);
    const auto it = std::find_if(m_active.begin(), m_active.end(), [&](const ActiveSlot& a) { return a.pSlot == pSlot; });
    // A slot already removed is ignored, so no file is counted twice.
    if (it == m_active.end())
        return;
    if (m_mode == ProgressMode::Lines && !m_bClosed) {
        // Sampling here and in the drawing thread both happen under the mutex, which the slot's
        // sample queue relies on. The caller's final byte count then replaces the sampled one.
        CSlotView view = pSlot->Sample(CProgressSlot::Clock::now());
        view.nDone = nBytes;
        static constexpr const char* kEndWords[] = {"done", "already there", "failed", "stopped"};
        // The end is the index, so the words have to stay in the order of SlotEnd's values.
        const char* pszEnd = kEndWords[static_cast<int>(end)];
        Write(progress::LogLine(view) + "  " + pszEnd + "\n");
    }
    m_active.erase(it);
    ++m_nFilesEnded;
    m_nEndedBytes += nBytes;
}

void CProgressView::Out(std::string_view line)
{
    std::lock_guard lock(m_mutex);
    if (m_drawnWidths.empty()) {
        m_lines.Out(line);
        return;
    }
    // The bars are erased first, so the line starts where their first row was. The redraw repeats
    // the last sampled views, so that a burst of lines does not add samples to the rates.
    Write(EraseLocked());
    m_lines.Out(line);
    DrawLocked(false);
}

void CProgressView::Err(std::string_view line)
{
    std::lock_guard lock(m_mutex);
    if (m_drawnWidths.empty()) {
        m_lines.Err(line);
        return;
    }
    Write(EraseLocked());
    m_lines.Err(line);
    DrawLocked(false);
}

void CProgressView::Close()
{
    {
        // The inner block ends the lock before Join: the drawing thread needs the mutex to see
        // m_bClosed, and joining while holding it would wait forever.
        std::lock_guard lock(m_mutex);
        if (m_bClosed)
            return;
        m_bClosed = true;
        std::string bytes = EraseLocked();
        if (m_bCursorHidden) {
            bytes += kShowCursor;
            m_bCursorHidden = false;
        }
        // Written before the terminal's mode is restored, since these bytes are escape sequences
        // themselves.
        Write(bytes);
        g_bCursorHidden = false;
        AfxRestoreEscapeSequences();
    }
    m_wake.NotifyAll();
    m_drawer.Join();
}

void CProgressView::RestoreTerminalNow() noexcept
{
    // The exchange lets just one of several callers write. The line break moves off the row of
    // bars on which the cursor rests.
    if (g_bCursorHidden.exchange(false)) {
        AfxWriteErrorOutput("\n");
        AfxWriteErrorOutput(kShowCursor);
    }
    AfxRestoreEscapeSequences();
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
    // Ends as soon as Close sets the flag, without sitting out the interval. The first frame comes
    // after one full interval, and the mutex is held while drawing.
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
    // All lines go out in one write; with no active download there is nothing to write.
    Write(bytes);
}

// Where the next frame starts: the first row of the bars. A terminal that became
// narrower may have wrapped the old rows (some terminals rewrap on resize, some cut),
// so the old frame cannot be found again for sure: the new one starts below it.
std::string CProgressView::MoveToAreaStartLocked(int nColumns)
{
    if (m_drawnWidths.empty())
        return "\r";
    // Only rows at least as wide as the terminal is now can have been wrapped.
    const bool bMayHaveWrapped = nColumns < m_nDrawnColumns
        && std::any_of(m_drawnWidths.begin(), m_drawnWidths.end(), [nColumns](int n) { return n >= nColumns; });
    if (bMayHaveWrapped) {
        // The old rows stay on the screen and are forgotten, so the new frame does not count them.
        m_drawnWidths.clear();
        return "\n\r";
    }
    // The cursor rests on the last row drawn, so three rows mean two up.
    return "\r" + CursorUp(m_drawnWidths.size() - 1);
}

std::string CProgressView::EraseLocked()
{
    if (m_drawnWidths.empty())
        return {};
    // Passing the width of the last frame keeps the wrap test from firing, so the bars are erased
    // where they were drawn.
    std::string bytes = MoveToAreaStartLocked(m_nDrawnColumns);
    bytes += kEraseBelow;
    m_drawnWidths.clear();
    return bytes;
}

void CProgressView::DrawLocked(bool bSample)
{
    if (m_bClosed || m_mode != ProgressMode::Bar)
        return;
    int nColumns = AfxGetErrorOutputColumns();
    if (nColumns <= 0)
        nColumns = kDefaultColumns;

    const auto now = CProgressSlot::Clock::now();
    progress::CTotalView total;
    total.nFilesEnded = m_nFilesEnded;
    total.nFilesSeen = m_nFilesSeen;
    total.nDone = m_nEndedBytes;
    // Bytes of ended downloads count as both done and expected, so a failed one does not hold the
    // total below 100%.
    total.nTotal = m_nEndedBytes;
    int nNameColumns = 0;
    for (ActiveSlot& active : m_active) {
        if (bSample)
            active.last = active.pSlot->Sample(now);
        const CSlotView& view = active.last;
        total.nDone += view.nDone;
        // One unknown size makes the sum unknown for the whole frame: once reset, it is not set
        // again by later slots.
        if (total.nTotal && view.nTotal)
            *total.nTotal += *view.nTotal;
        else
            total.nTotal.reset();
        if (view.rate)
            total.rate = total.rate.value_or(0) + *view.rate;
        nNameColumns = std::max(nNameColumns, progress::DisplayWidth(view.strName.View(), m_nNameCodePage));
    }
    if (total.nTotal && total.rate && *total.rate > 0)
        total.left = std::chrono::seconds(
            static_cast<long long>(static_cast<double>(*total.nTotal - total.nDone) / *total.rate + 0.999));
    nNameColumns = std::clamp(nNameColumns, 10, 32);

    std::vector<std::string> rows;
    for (const ActiveSlot& active : m_active)
        rows.push_back(progress::BarLine(active.last, nColumns, nNameColumns, m_nNameCodePage));
    if (m_nFilesSeen > 1 && !m_active.empty())
        rows.push_back(progress::TotalLine(total, nColumns, nNameColumns));

    // An empty frame is still written when old rows are on the screen, to clear them.
    if (rows.empty() && m_drawnWidths.empty())
        return;
    // One write a frame, each row overwritten in place and its old end erased: nothing
    // is blanked first, so nothing flickers.
    std::string frame;
    if (!m_bCursorHidden && !rows.empty()) {
        frame += kHideCursor;
        m_bCursorHidden = true;
        g_bCursorHidden = true;
    }
    // Taken before the move to the start, which may forget the old rows.
    const size_t nOldRows = m_drawnWidths.size();
    frame += MoveToAreaStartLocked(nColumns);
    std::vector<int> widths;
    for (size_t i = 0; i < rows.size(); ++i) {
        // Breaks go between rows and not after the last, because the way back up counts on the
        // cursor resting there.
        if (i > 0)
            frame += "\n\r";
        frame += rows[i];
        frame += kEraseLineEnd;
        widths.push_back(progress::DisplayWidth(rows[i], m_nNameCodePage));
    }
    // When four rows become two, this clears the two left over below.
    if (rows.size() < nOldRows)
        frame += kEraseBelow;
    m_drawnWidths = std::move(widths);
    m_nDrawnColumns = nColumns;
    Write(frame);
}
