// Which connection fetches which bytes of a file fetched over several connections at
// once. The missing bytes are cut into as many pieces as there are connections; a
// connection that finishes its piece takes the next one left, and when none is left it
// takes over part of the range that would otherwise end last, so that all connections
// end close together. Bytes count as finished only once written. Not thread-safe: the
// caller holds one lock around it.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "ByteRanges.h"

class CSegmentTable {
public:
    using Clock = std::chrono::steady_clock;

    // Taking over from a connection is worth it only for at least this many bytes, and
    // only when the connection would need at least kShortestTakeover for them at its rate.
    static constexpr std::uint64_t kSmallestTakeover = 64 * 1024;
    static constexpr std::chrono::milliseconds kShortestTakeover{250};

    // finished: the bytes already there.
    CSegmentTable(std::uint64_t nLength, CByteRanges finished);

    // Cuts the missing bytes into about nParts pieces of equal size for the connections
    // to take; call before the first Assign.
    void Plan(unsigned nParts);

    // The range connection nId fetches next (from its first byte to its end); nullopt
    // when there is nothing left to fetch or take over. The connection's earlier range
    // must be done or given back.
    std::optional<ByteRange> Assign(unsigned nId, Clock::time_point now);
    // Like Assign for a range that starts at nBegin (the file's first answer, already
    // under way): the piece that starts there, or nullopt when nBegin is not one.
    std::optional<ByteRange> AssignFrom(unsigned nId, std::uint64_t nBegin, Clock::time_point now);

    // Connection nId has nCount bytes more of its range: how many of them it may write
    // (its range may have been cut short meanwhile). Those become its to write: no one
    // else is given them.
    std::uint64_t Claim(unsigned nId, std::uint64_t nCount);
    // Bytes claimed by nId are written.
    void Written(unsigned nId, ByteRange range, Clock::time_point now);
    // Connection nId stops: what is left of its range goes back for others to take.
    void GiveBack(unsigned nId);

    // Where connection nId's range now ends (it may have been cut short).
    std::optional<std::uint64_t> EndOf(unsigned nId) const;
    const CByteRanges& Finished() const noexcept { return m_finished; }
    std::uint64_t Length() const noexcept { return m_nLength; }
    bool Complete() const noexcept { return m_finished.Count() == m_nLength; }
    // Whether bytes are waiting that no connection has.
    bool HasUnassigned() const noexcept { return !m_unassigned.empty(); }

private:
    struct Connection {
        std::optional<ByteRange> range; // [next byte to claim, end)
        std::uint64_t nWritten = 0;     // over its whole life, for its rate
        std::optional<Clock::time_point> since;
    };

    std::optional<double> RateOf(const Connection& connection, Clock::time_point now) const;
    std::optional<ByteRange> TakeOver(unsigned nId, Clock::time_point now);
    void Start(Connection& connection, ByteRange range, Clock::time_point now);

    std::uint64_t m_nLength;
    CByteRanges m_finished;
    std::vector<ByteRange> m_unassigned; // in file order
    std::map<unsigned, Connection> m_connections;
};
