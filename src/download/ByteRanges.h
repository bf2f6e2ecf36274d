// Which bytes of a file are there: a set of half-open ranges [nBegin, nEnd), kept
// sorted, apart and merged where they touch.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

struct ByteRange {
    std::uint64_t nBegin = 0;
    std::uint64_t nEnd = 0; // one past the last byte

    std::uint64_t Size() const noexcept { return nEnd - nBegin; }
    bool operator==(const ByteRange&) const = default;
};

class CByteRanges {
public:
    CByteRanges() = default;
    explicit CByteRanges(std::vector<ByteRange> ranges); // any order, may overlap

    void Add(ByteRange range);
    const std::vector<ByteRange>& Ranges() const noexcept { return m_ranges; }
    bool Empty() const noexcept { return m_ranges.empty(); }
    std::uint64_t Count() const noexcept; // bytes in all
    // The ranges of [0, nLength) not in the set, in order.
    std::vector<ByteRange> Gaps(std::uint64_t nLength) const;
    // The first byte of [0, nLength) not in the set; nullopt when it has them all.
    std::optional<std::uint64_t> FirstMissing(std::uint64_t nLength) const;
    bool operator==(const CByteRanges&) const = default;

private:
    std::vector<ByteRange> m_ranges;
};
