// How the bytes of one file are shared out among its connections: sets of ranges, the
// first cut, taking over from the connection that would end last, and what counts as
// finished.
#include <gtest/gtest.h>

#include "download/ByteRanges.h"
#include "download/HostConnections.h"
#include "download/SegmentTable.h"

namespace {

using namespace std::chrono_literals;
using Clock = CSegmentTable::Clock;
// Exercises the bookkeeping that lets several connections fetch one file. Plan cuts the missing
// bytes into pieces, Assign gives a connection a piece or part of another's rest, Claim reserves
// bytes before they are written, and Written makes them count as finished. CByteRanges holds the
// finished ranges and yields the gaps. Times are passed in, so the tests set transfer rates
// without waiting. CHostConnections separately limits how many connections one host gets.
constexpr std::uint64_t MiB = 1024 * 1024;

TEST(ByteRanges, MergeWhereTheyTouchAndTellTheirGaps)
{
    struct Case {
        const char* name;
        std::vector<ByteRange> added;
        std::vector<ByteRange> want;
        std::vector<ByteRange> gapsOf100;
    };
    // The end of a range is not part of it, so {10, 20} and {20, 30} touch and become one. {15,
    // 35} reaches into both of its neighbours and joins them to {10, 40}. A range whose end lies
    // before its start counts as empty. {90, 150} is stored whole, but the gaps are told only up
    // to the length asked about.
    const Case cases[] = {
        {"nothing", {}, {}, {{0, 100}}},
        {"apart, out of order", {{50, 60}, {10, 20}}, {{10, 20}, {50, 60}}, {{0, 10}, {20, 50}, {60, 100}}},
        {"touching", {{10, 20}, {20, 30}}, {{10, 30}}, {{0, 10}, {30, 100}}},
        {"overlapping three", {{10, 20}, {30, 40}, {15, 35}}, {{10, 40}}, {{0, 10}, {40, 100}}},
        {"inside another", {{0, 100}, {40, 50}}, {{0, 100}}, {}},
        {"empty ones are nothing", {{5, 5}, {9, 3}}, {}, {{0, 100}}},
        {"past the length", {{90, 150}}, {{90, 150}}, {{0, 90}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CByteRanges ranges;
        for (const ByteRange& range : c.added)
            ranges.Add(range);
        EXPECT_EQ(ranges.Ranges(), c.want);
        EXPECT_EQ(ranges.Gaps(100), c.gapsOf100);
        EXPECT_EQ(ranges.FirstMissing(100).has_value(), !c.gapsOf100.empty());
    }
}

// Fetches the whole range a connection holds, as a connection would.
void FetchAll(CSegmentTable& table, unsigned nId, ByteRange range, Clock::time_point now)
{
    // Claim is told a size and no position, so the range must begin at the connection's next
    // unclaimed byte. It may grant less than asked when the end has been taken over, which is why
    // only n bytes are reported as written.
    const std::uint64_t n = table.Claim(nId, range.Size());
    table.Written(nId, {range.nBegin, range.nBegin + n}, now);
}

TEST(SegmentTable, CutsTheMissingBytesIntoEvenPiecesAndHandsOutEachOnce)
{
    const auto now = Clock::now();
    struct Case {
        const char* name;
        std::uint64_t nLength;
        std::vector<ByteRange> finished;
        unsigned nParts;
        std::size_t nWantPieces;
    };
    // Only missing bytes are cut. With 8 to 40 MiB finished, 8 MiB are missing before and 24 MiB
    // after, which gives four pieces of 8 MiB. When just 100 KiB are missing they stay one piece,
    // although eight were asked for.
    const Case cases[] = {
        {"a fresh file in eight", 64 * MiB, {}, 8, 8},
        {"one connection: one piece", 64 * MiB, {}, 1, 1},
        {"a part grown from its start", 64 * MiB, {{0, 10 * MiB}}, 4, 4},
        {"two gaps", 64 * MiB, {{8 * MiB, 40 * MiB}}, 4, 4},
        {"almost done: no piece under the smallest takeover", 64 * MiB, {{0, 64 * MiB - 100 * 1024}}, 8, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CSegmentTable table(c.nLength, CByteRanges(c.finished));
        table.Plan(c.nParts);
        // Starts with the finished ranges, so the count reaches the file's length only if the
        // pieces fill every gap.
        CByteRanges handedOut(c.finished);
        std::vector<ByteRange> pieces;
        for (unsigned nId = 0; table.HasUnassigned(); ++nId) {
            const auto range = table.Assign(nId, now);
            ASSERT_TRUE(range);
            // Compared pair by pair because handedOut merges overlaps and would hide a byte that
            // was given out twice.
            for (const ByteRange& earlier : pieces)
                EXPECT_TRUE(range->nEnd <= earlier.nBegin || range->nBegin >= earlier.nEnd) << "handed out twice";
            pieces.push_back(*range);
            handedOut.Add(*range);
        }
        EXPECT_EQ(pieces.size(), c.nWantPieces);
        EXPECT_EQ(handedOut.Count(), c.nLength);
        const auto [smallest, largest] = std::minmax_element(
            pieces.begin(), pieces.end(), [](const ByteRange& a, const ByteRange& b) { return a.Size() < b.Size(); });
        // Even means at most one byte apart, as the missing bytes need not divide by the number of
        // pieces.
        if (c.finished.size() <= 1) {
            EXPECT_LE(largest->Size() - smallest->Size(), 1u) << "not even";
        }
    }
}

TEST(SegmentTable, TheFirstAnswerKeepsThePieceItStartsAndOnlyThat)
{
    const auto now = Clock::now();
    CSegmentTable table(8 * MiB, CByteRanges({{0, MiB}}));
    table.Plan(4);
    EXPECT_FALSE(table.AssignFrom(0, 0, now)) << "byte 0 is there already";
    const auto range = table.AssignFrom(0, MiB, now);
    ASSERT_TRUE(range);
    EXPECT_EQ(range->nBegin, MiB);
    // 7 MiB are missing and cut in four, so the piece is 1.75 MiB. The answer keeps that much and
    // leaves the other three pieces to other connections.
    EXPECT_EQ(range->Size(), 7 * MiB / 4);
}

TEST(SegmentTable, AFinishedConnectionTakesOverFromTheOneThatWouldEndLast)
{
    const auto start = Clock::now();
    struct Case {
        const char* name;
        std::uint64_t nVictimBrought; // of its 16 MiB while the taker fetched all of its own
        double wantShareLow;          // of the victim's rest, for the taker
        double wantShareHigh;
    };
    // The rest is shared by rate. In the second row the victim brought 8 MiB in the second in
    // which the taker brought 16, so the taker gets 16/24 of the remaining 8 MiB and both need
    // another third of a second. In the third row the rates are 16 and 1.6 MiB a second, and
    // 16/17.6 is ten elevenths.
    const Case cases[] = {
        {"the victim has no rate yet: the larger half", 0, 0.5, 0.5},
        {"half as fast: two thirds, so that both end together", 8 * MiB, 0.66, 0.67},
        {"ten times slower: ten elevenths", 16 * MiB / 10, 0.90, 0.92},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CSegmentTable table(32 * MiB, CByteRanges());
        table.Plan(2);
        const auto mine = table.Assign(0, start);
        const auto victim = table.Assign(1, start);
        ASSERT_TRUE(mine && victim);
        // One second between handing out and writing turns the bytes brought directly into bytes
        // per second.
        const auto later = start + 1s;
        FetchAll(table, 0, *mine, later);
        FetchAll(table, 1, {victim->nBegin, victim->nBegin + c.nVictimBrought}, later);
        const std::uint64_t nVictimNext = victim->nBegin + c.nVictimBrought;
        const double rest = static_cast<double>(victim->nEnd - nVictimNext);
        const auto taken = table.Assign(0, later);
        ASSERT_TRUE(taken);
        EXPECT_EQ(taken->nEnd, victim->nEnd) << "the end of the victim's rest";
        EXPECT_GE(static_cast<double>(taken->Size()), rest * c.wantShareLow);
        // The extra byte allows for rounding the share to whole bytes.
        EXPECT_LE(static_cast<double>(taken->Size()), rest * c.wantShareHigh + 1);
        EXPECT_EQ(table.EndOf(1), taken->nBegin) << "the victim's range now ends where the taker's begins";
        // Asking for far more than is left shows that the claim stops at the new end; otherwise
        // both connections would write the same bytes.
        EXPECT_EQ(table.Claim(1, 100 * MiB), taken->nBegin - nVictimNext) << "the victim cannot claim what was taken";
    }
}

TEST(SegmentTable, NothingIsTakenOverBelowTheFloor)
{
    const auto start = Clock::now();
    CSegmentTable table(4 * MiB, CByteRanges());
    table.Plan(2);
    const auto first = table.Assign(0, start);
    const auto second = table.Assign(1, start);
    ASSERT_TRUE(first && second);
    FetchAll(table, 0, *first, start + 1s);
    // Connection 1 has 100 KiB left and brings 2 MiB a second: it ends in 50 ms.
    const std::uint64_t nAlmost = second->Size() - 100 * 1024;
    FetchAll(table, 1, {second->nBegin, second->nBegin + nAlmost}, start + 1s);
    // No range does not mean that the file is done: 100 KiB are still missing, and they stay with
    // connection 1. Complete has to be asked separately.
    EXPECT_FALSE(table.Assign(0, start + 1s));
    EXPECT_FALSE(table.Complete());
}

TEST(SegmentTable, WhatAConnectionGivesBackIsHandedOutAgainAndOnlyWrittenBytesCount)
{
    const auto now = Clock::now();
    CSegmentTable table(4 * MiB, CByteRanges());
    table.Plan(2);
    const auto first = table.Assign(0, now);
    ASSERT_TRUE(first);
    EXPECT_EQ(table.Claim(0, 1000), 1000u);
    // Claimed but not written: not finished, and not handed out again.
    EXPECT_EQ(table.Finished().Count(), 0u);
    table.Written(0, {first->nBegin, first->nBegin + 1000}, now);
    // Connection 0 has written all it claimed, so the rest of its 2 MiB piece, 2,096,152 bytes,
    // becomes free for others.
    table.GiveBack(0);
    EXPECT_EQ(table.Finished().Count(), 1000u);
    CByteRanges handedOut({{first->nBegin, first->nBegin + 1000}});
    // One new connection takes everything left, the returned rest as well as the second piece.
    // Each range is fetched in full before the next is asked for, and the loop ends when Assign
    // has nothing more to give.
    while (const auto range = table.Assign(7, now)) {
        handedOut.Add(*range);
        FetchAll(table, 7, *range, now);
    }
    EXPECT_EQ(handedOut.Count(), 4 * MiB);
    EXPECT_TRUE(table.Complete());
}

TEST(HostConnections, CountsByHostAndGivesARefusingHostFewer)
{
    // The key is the host in lower case with its port, if the URL names one. User name, password,
    // path, query and fragment are dropped, and an IPv6 address keeps its brackets.
    const struct {
        const char* url;
        const char* host;
    } urls[] = {
        {"http://Example.COM/a.mp4", "example.com"},
        {"https://user:pw@example.com:8080/a?b#c", "example.com:8080"},
        {"http://127.0.0.1:9/x", "127.0.0.1:9"},
        {"http://[::1]:9/x", "[::1]:9"},
    };
    for (const auto& u : urls)
        EXPECT_EQ(HostOfUrl(u.url), u.host) << u.url;

    CHostConnections hosts;
    for (unsigned i = 0; i < CHostConnections::kMostPerHost; ++i)
        EXPECT_TRUE(hosts.TryAcquire("a"));
    EXPECT_FALSE(hosts.TryAcquire("a")) << "sixteen to one host at the most";
    EXPECT_TRUE(hosts.TryAcquire("b"));
    for (unsigned i = 0; i < CHostConnections::kMostPerHost - 3; ++i)
        hosts.Release("a");
    hosts.Refused("a"); // while three held a place: the two others worked
    // A refusal with three places held sets the limit to two. After one release two are still
    // held, so the next attempt fails; after another release one place is free.
    EXPECT_EQ(hosts.Limit("a"), 2u);
    hosts.Release("a");
    EXPECT_FALSE(hosts.TryAcquire("a"));
    hosts.Release("a");
    EXPECT_TRUE(hosts.TryAcquire("a"));
    hosts.Refused("a");
    EXPECT_EQ(hosts.Limit("a"), 1u) << "never fewer than one";
    hosts.Release("a");
    hosts.Release("a");
    hosts.Release("a");
    EXPECT_TRUE(hosts.TryAcquire("a"));
    EXPECT_FALSE(hosts.TryAcquire("a")) << "a limit only ever shrinks";
}

} // namespace
