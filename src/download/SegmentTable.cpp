/*
 * Divides a file's missing bytes among connections and tracks which are finished. Assign or
 * AssignFrom moves a range from the unassigned list to a connection; Claim then advances its start
 * before the bytes are written, and Written adds them to the finished ranges afterwards. With
 * nothing unassigned, Assign splits another connection's range, and GiveBack returns an unfinished
 * rest to the list. Nothing here locks, so callers on several threads must hold a lock of their
 * own.
 */
#include "SegmentTable.h"

#include <algorithm>
#include <cmath>

namespace {

// A rate needs a little time behind it to mean anything.
constexpr std::chrono::milliseconds kShortestMeasure{200};

} // namespace

CSegmentTable::CSegmentTable(std::uint64_t nLength, CByteRanges finished)
    : m_nLength(nLength), m_finished(std::move(finished)), m_unassigned(m_finished.Gaps(nLength))
{
}

void CSegmentTable::Plan(unsigned nParts)
{
    const std::uint64_t nMissing = m_nLength - m_finished.Count();
    if (nParts <= 1 || nMissing == 0)
        return;
    const std::uint64_t nPiece = std::max<std::uint64_t>((nMissing + nParts - 1) / nParts, kSmallestTakeover);
    std::vector<ByteRange> pieces;
    // With pieces of 10 MB, a gap of 25 MB gives (25 + 5) / 10 = 3 pieces, unless
    // kSmallestTakeover allows fewer; a gap of 14 MB stays whole.
    for (const ByteRange& gap : m_unassigned) {
        // Gaps larger than a piece are cut into pieces of about equal size, none of
        // them too small to be worth a request.
        const std::uint64_t nCount = std::max<std::uint64_t>(
            1, std::min((gap.Size() + nPiece / 2) / nPiece, gap.Size() / kSmallestTakeover));
        const std::uint64_t nSize = gap.Size() / nCount;
        std::uint64_t nAt = gap.nBegin;
        for (std::uint64_t i = 1; i < nCount; ++i, nAt += nSize)
            pieces.push_back({nAt, nAt + nSize});
        // The last piece takes the remainder of the division: 100 bytes in 3 pieces become 33, 33
        // and 34.
        pieces.push_back({nAt, gap.nEnd});
    }
    m_unassigned = std::move(pieces);
}

void CSegmentTable::Start(Connection& connection, ByteRange range, Clock::time_point now)
{
    connection.range = range;
    // Set once and kept across ranges, as nWritten is, so a rate is the average since the
    // connection's first range, waits included.
    if (!connection.since)
        connection.since = now;
}

std::optional<ByteRange> CSegmentTable::Assign(unsigned nId, Clock::time_point now)
{
    Connection& connection = m_connections[nId];
    // Any rest of the old range is dropped here, not returned to the list; after a failed attempt
    // GiveBack must come first.
    connection.range.reset();
    if (!m_unassigned.empty()) {
        // The largest piece first; of equal ones the earliest.
        const auto it = std::max_element(m_unassigned.begin(), m_unassigned.end(),
                                         [](const ByteRange& a, const ByteRange& b) { return a.Size() < b.Size(); });
        const ByteRange range = *it;
        m_unassigned.erase(it);
        Start(connection, range, now);
        return range;
    }
    return TakeOver(nId, now);
}

std::optional<ByteRange> CSegmentTable::AssignFrom(unsigned nId, std::uint64_t nBegin, Clock::time_point now)
{
    // Only a piece that begins exactly at nBegin matches; an offset inside a piece gives nothing
    // and changes nothing.
    const auto it = std::find_if(m_unassigned.begin(), m_unassigned.end(),
                                 [nBegin](const ByteRange& r) { return r.nBegin == nBegin; });
    if (it == m_unassigned.end())
        return std::nullopt;
    const ByteRange range = *it;
    m_unassigned.erase(it);
    Start(m_connections[nId], range, now);
    return range;
}

std::optional<double> CSegmentTable::RateOf(const Connection& connection, Clock::time_point now) const
{
    // Zero bytes count as no rate, which also keeps TakeOver from dividing by zero.
    if (!connection.since || connection.nWritten == 0)
        return std::nullopt;
    const std::chrono::duration<double> elapsed = now - *connection.since;
    if (elapsed < kShortestMeasure)
        return std::nullopt;
    return static_cast<double>(connection.nWritten) / elapsed.count();
}

// The victim is the connection whose range would end last at its rate; one with no
// rate yet counts as the slowest. The taker gets the part of the victim's rest that
// lets both end together at their rates, and the larger half when either rate is
// unknown.
std::optional<ByteRange> CSegmentTable::TakeOver(unsigned nId, Clock::time_point now)
{
    Connection* pVictim = nullptr;
    double victimTime = 0;
    for (auto& [nOther, other] : m_connections) {
        if (nOther == nId || !other.range || other.range->Size() == 0)
            continue;
        const std::optional<double> rate = RateOf(other, now);
        const double time = rate ? static_cast<double>(other.range->Size()) / *rate : INFINITY;
        // Connections without a rate all have infinite time, so among them the larger range
        // decides.
        const bool bLater = time > victimTime ||
                            (time == victimTime && pVictim && other.range->Size() > pVictim->range->Size());
        if (!pVictim || bLater) {
            pVictim = &other;
            victimTime = time;
        }
    }
    if (!pVictim)
        return std::nullopt;
    if (victimTime < std::chrono::duration<double>(kShortestTakeover).count())
        return std::nullopt;
    const ByteRange rest = *pVictim->range;
    const std::optional<double> victimRate = RateOf(*pVictim, now);
    const std::optional<double> takerRate = RateOf(m_connections[nId], now);
    std::uint64_t nTaken = rest.Size() - rest.Size() / 2; // the larger half
    if (victimRate && takerRate) {
        const double share = *takerRate / (*takerRate + *victimRate);
        // With 90 MB left, a taker at 2 MB/s and a victim at 1 MB/s, the share is 2/3: the taker
        // gets 60 MB, the victim keeps 30 MB, and both need 30 s.
        nTaken = static_cast<std::uint64_t>(std::llround(static_cast<double>(rest.Size()) * share));
    }
    // Empty ranges were skipped above, so the size is at least 1 and the subtraction cannot wrap.
    nTaken = std::min(nTaken, rest.Size() - 1); // the victim keeps its next byte under way
    if (nTaken < kSmallestTakeover)
        return std::nullopt;
    const ByteRange taken{rest.nEnd - nTaken, rest.nEnd};
    // The victim may be in the middle of a read; it learns of the new end from EndOf before its
    // next block, or from a Claim that returns less than it read.
    pVictim->range->nEnd = taken.nBegin;
    Start(m_connections[nId], taken, now);
    return taken;
}

std::uint64_t CSegmentTable::Claim(unsigned nId, std::uint64_t nCount)
{
    Connection& connection = m_connections[nId];
    if (!connection.range)
        return 0;
    const std::uint64_t nClaimed = std::min(nCount, connection.range->Size());
    // Moved before the bytes are written, so that neither TakeOver nor GiveBack can hand them to
    // another connection meanwhile. With 50 bytes left, a claim of 80 returns 50 and leaves the
    // range empty.
    connection.range->nBegin += nClaimed;
    return nClaimed;
}

void CSegmentTable::Written(unsigned nId, ByteRange range, Clock::time_point)
{
    m_connections[nId].nWritten += range.Size();
    m_finished.Add(range);
}

void CSegmentTable::GiveBack(unsigned nId)
{
    Connection& connection = m_connections[nId];
    if (connection.range && connection.range->Size() > 0) {
        const ByteRange rest = *connection.range;
        // The list stays sorted by start, which upper_bound relies on; neighbouring pieces are not
        // merged.
        m_unassigned.insert(std::upper_bound(m_unassigned.begin(), m_unassigned.end(), rest,
                                             [](const ByteRange& a, const ByteRange& b) { return a.nBegin < b.nBegin; }),
                            rest);
    }
    connection.range.reset();
}

std::optional<std::uint64_t> CSegmentTable::EndOf(unsigned nId) const
{
    const auto it = m_connections.find(nId);
    if (it == m_connections.end() || !it->second.range)
        return std::nullopt;
    return it->second.range->nEnd;
}
