/*
 * Keeps a set of byte ranges normalised on every Add, so that counting and finding gaps take a
 * single pass over the sorted vector. FirstMissing relies on Gaps, which relies on that order.
 */
#include "ByteRanges.h"

#include <algorithm>

CByteRanges::CByteRanges(std::vector<ByteRange> ranges)
{
    for (const ByteRange& range : ranges)
        Add(range);
}

void CByteRanges::Add(ByteRange range)
{
    // Empty and reversed ranges are dropped, as Size() would wrap around on a reversed one.
    if (range.nEnd <= range.nBegin)
        return;
    // The first range that ends at or after the new one's start may touch it.
    auto first = std::lower_bound(m_ranges.begin(), m_ranges.end(), range.nBegin,
                                  [](const ByteRange& r, std::uint64_t n) { return r.nEnd < n; });
    // The new range grows over each one it meets or touches: adding [10, 20) to [0, 10) and [20,
    // 30) leaves the single range [0, 30).
    auto last = first;
    while (last != m_ranges.end() && last->nBegin <= range.nEnd) {
        range.nBegin = std::min(range.nBegin, last->nBegin);
        range.nEnd = std::max(range.nEnd, last->nEnd);
        ++last;
    }
    m_ranges.insert(m_ranges.erase(first, last), range);
}

std::uint64_t CByteRanges::Count() const noexcept
{
    std::uint64_t n = 0;
    for (const ByteRange& range : m_ranges)
        n += range.Size();
    return n;
}

// With [10, 20) and [30, 40) held, a length of 25 gives the gaps [0, 10) and [20, 25).
std::vector<ByteRange> CByteRanges::Gaps(std::uint64_t nLength) const
{
    std::vector<ByteRange> gaps;
    std::uint64_t nAt = 0;
    for (const ByteRange& range : m_ranges) {
        if (range.nBegin >= nLength)
            break;
        if (range.nBegin > nAt)
            gaps.push_back({nAt, range.nBegin});
        nAt = std::max(nAt, range.nEnd);
    }
    if (nAt < nLength)
        gaps.push_back({nAt, nLength});
    return gaps;
}

std::optional<std::uint64_t> CByteRanges::FirstMissing(std::uint64_t nLength) const
{
    const std::vector<ByteRange> gaps = Gaps(nLength);
    if (gaps.empty())
        return std::nullopt;
    return gaps.front().nBegin;
}
