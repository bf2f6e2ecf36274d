#include "LineLayout.h"

#include <algorithm>

#include "Formats.h"
#include "TextWidth.h"

namespace progress {

namespace {

constexpr int kLongestName = 32;
constexpr int kNarrowestNameColumn = 10;
constexpr int kShortestName = 8; // a name cut shorter loses the fields first
constexpr int kBarColumns = 20;

constexpr int kAmountColumns = 17; // "1023 MiB/1023 MiB"
constexpr int kRateColumns = 10;   // "1023 KiB/s"
constexpr int kLeftColumns = 7;    // "1:02:03"
constexpr int kPercentColumns = 4;

// A field of a bar line with the width it always takes, so that the columns stay put
// while values come and go.
struct Field {
    std::string text;
    int nWidth;
};

std::string RightAligned(const std::string& text, int nWidth)
{
    const int nText = static_cast<int>(text.size()); // fields are ASCII
    return nText >= nWidth ? text : std::string(static_cast<size_t>(nWidth - nText), ' ') + text;
}

// The name (or label) column and the fields after it. Which fields show depends on the
// terminal's width alone: the least important go first, time left, then the rate, the
// bar, the amount.
std::string Layout(std::string_view name, UINT nCodePage, int nColumns, int nNameColumns, std::string bar,
                   std::string percent, std::vector<Field> fields)
{
    const int nRoom = std::max(nColumns - kFreeColumns, 1);
    for (;;) {
        int nFixed = kPercentColumns + (bar.empty() ? 0 : 1 + static_cast<int>(bar.size()));
        for (const Field& field : fields)
            nFixed += 2 + field.nWidth;
        const int nName = std::min(nNameColumns, nRoom - nFixed - 2);
        const bool bFits = nName >= std::min(kShortestName, nNameColumns);
        if (bFits || (fields.empty() && bar.empty())) {
            std::string line = FitToWidth(name, std::max(nName, 1), nCodePage);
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
        if (fields.size() > 1)
            fields.pop_back();
        else if (!bar.empty())
            bar.clear();
        else
            fields.clear();
    }
}

} // namespace

int NameColumns(int nWidestName)
{
    return std::clamp(nWidestName, kNarrowestNameColumn, kLongestName);
}

std::string BarLine(const CSlotView& view, int nColumns, int nNameColumns, UINT nCodePage)
{
    std::vector<Field> fields{{FormatAmount(view.nDone, view.nTotal), kAmountColumns}};
    if (view.nRetry > 0) {
        fields.push_back({"retry " + std::to_string(view.nRetry) + " in "
                              + FormatDuration(view.retryIn.value_or(std::chrono::seconds(0))),
                          kRateColumns + 2 + kLeftColumns});
    } else {
        fields.push_back({FormatRate(view.rate), kRateColumns});
        fields.push_back({view.left ? FormatDuration(*view.left) : std::string(), kLeftColumns});
    }
    return Layout(view.strName.View(), nCodePage, nColumns, nNameColumns,
                  FormatBar(view.nDone, view.nTotal, kBarColumns), FormatPercent(view.nDone, view.nTotal),
                  std::move(fields));
}

std::string TotalLine(const CTotalView& total, int nColumns, int nNameColumns)
{
    const std::string label = "total " + std::to_string(total.nFilesEnded) + "/" + std::to_string(total.nFilesSeen);
    return Layout(label, 20127, nColumns, nNameColumns, FormatBar(total.nDone, total.nTotal, kBarColumns),
                  FormatPercent(total.nDone, total.nTotal),
                  {{FormatAmount(total.nDone, total.nTotal), kAmountColumns},
                   {FormatRate(total.rate), kRateColumns},
                   {total.left ? FormatDuration(*total.left) : std::string(), kLeftColumns}});
}

} // namespace progress
