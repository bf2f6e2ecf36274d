// The total line's numbers: what every download of the run has done, at what rate, and
// the time left.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "ProgressSlot.h"

namespace progress {

struct CTotalView {
    unsigned nFilesEnded = 0;
    unsigned nFilesSeen = 0;
    std::uint64_t nDone = 0;
    std::optional<std::uint64_t> nTotal;
    std::optional<double> rate;
    std::optional<std::chrono::seconds> left;
};

// The downloads that ended count with their bytes, the active ones as last sampled. The
// total length is known while every active download's is; the time left while the
// length and a rate are.
CTotalView SumUp(const std::vector<CSlotView>& active, unsigned nFilesEnded, unsigned nFilesSeen,
                 std::uint64_t nEndedBytes);

} // namespace progress
