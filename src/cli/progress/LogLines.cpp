/*
 * Builds plain log lines from a CSlotView, EndLine by adding an outcome word to what LogLine
 * returns; values that are not known are mostly left out rather than padded.
 */
#include "LogLines.h"

#include "Formats.h"

namespace progress {

std::string LogLine(const CSlotView& view)
{
    std::string line = view.strName.Str() + "  ";
    if (view.nTotal)
        line += FormatPercent(view.nDone, view.nTotal) + "  ";
    line += FormatAmount(view.nDone, view.nTotal);
    // A pending retry ends the line here, without rate, connections or time left.
    if (view.nRetry > 0)
        return line + "  retry " + std::to_string(view.nRetry) + " in "
            + FormatDuration(view.retryIn.value_or(std::chrono::seconds(0)));
    if (view.rate)
        line += "  " + FormatRate(view.rate);
    if (view.nConnections > 1)
        line += "  " + std::to_string(view.nConnections) + " connections";
    if (view.left)
        line += "  " + FormatDuration(*view.left) + " left";
    return line;
}

std::string EndLine(const CSlotView& view, SlotEnd end)
{
    // Indexed by the value of SlotEnd, so the words must keep the enum's order.
    static constexpr const char* kEndWords[] = {"done", "already there", "failed", "stopped"};
    return LogLine(view) + "  " + kEndWords[static_cast<int>(end)];
}

} // namespace progress
