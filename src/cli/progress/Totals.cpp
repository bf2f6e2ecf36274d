/*
 * Adds the active downloads to the bytes of the ended ones, and derives the time left from the
 * sums.
 */
#include "Totals.h"

namespace progress {

CTotalView SumUp(const std::vector<CSlotView>& active, unsigned nFilesEnded, unsigned nFilesSeen,
                 std::uint64_t nEndedBytes)
{
    CTotalView total;
    total.nFilesEnded = nFilesEnded;
    total.nFilesSeen = nFilesSeen;
    total.nDone = nEndedBytes;
    total.nTotal = nEndedBytes;
    for (const CSlotView& view : active) {
        total.nDone += view.nDone;
        // One unknown length makes the sum unknown for good: once reset, nTotal stays empty for
        // the views that follow.
        if (total.nTotal && view.nTotal)
            *total.nTotal += *view.nTotal;
        else
            total.nTotal.reset();
        if (view.rate)
            total.rate = total.rate.value_or(0) + *view.rate;
    }
    // Adding 0.999 before the cut rounds up: 10.2 seconds left show as 11. A rate of zero gives no
    // time.
    if (total.nTotal && total.rate && *total.rate > 0)
        total.left = std::chrono::seconds(
            static_cast<long long>(static_cast<double>(*total.nTotal - total.nDone) / *total.rate + 0.999));
    return total;
}

} // namespace progress
