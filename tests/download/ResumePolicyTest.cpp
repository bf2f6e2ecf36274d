// How a download reads the server's answers: ranges, records, and the decision for each
// status, and when and how long it waits before trying again.
#include <gtest/gtest.h>

#include <string>

#include "download/PartRecord.h"
#include "download/RateLimiter.h"
#include "download/ResumePolicy.h"
#include "download/RetryPolicy.h"

namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;

TEST(ContentRange, ParsesWhatServersSendAndRefusesTheRest)
{
    struct Case {
        const char* value;
        bool bParsed;
        bool bSatisfied = false;
        std::uint64_t nFirst = 0, nLast = 0;
        std::optional<std::uint64_t> nLength = std::nullopt;
    };
    const Case cases[] = {
        {"bytes 100-199/1000", true, true, 100, 199, 1000},
        {" bytes 0-0/1 ", true, true, 0, 0, 1},
        {"bytes 5-9/*", true, true, 5, 9, std::nullopt},
        {"bytes */1000", true, false, 0, 0, 1000},
        {"bytes */*", false, false, 0, 0, std::nullopt},
        {"bytes 200-100/1000", false, false, 0, 0, std::nullopt},
        {"bytes 100-1000/1000", false, false, 0, 0, std::nullopt}, // past the end
        {"bytes 1-2", false, false, 0, 0, std::nullopt},
        {"items 1-2/3", false, false, 0, 0, std::nullopt},
        {"bytes -1-2/3", false, false, 0, 0, std::nullopt},
        {"bytes 1-2/99999999999999999999999", false, false, 0, 0, std::nullopt},
        {"", false, false, 0, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const auto range = ParseContentRange(c.value);
        ASSERT_EQ(range.has_value(), c.bParsed);
        if (!range)
            continue;
        EXPECT_EQ(range->bSatisfied, c.bSatisfied);
        EXPECT_EQ(range->nFirst, c.nFirst);
        EXPECT_EQ(range->nLast, c.nLast);
        EXPECT_EQ(range->nLength, c.nLength);
    }
    EXPECT_EQ(ParseContentLength(" 42 "), 42u);
    EXPECT_FALSE(ParseContentLength("4 2"));
    EXPECT_FALSE(ParseContentLength("-1"));
}

CPartRecord Record(std::string etag, std::optional<std::uint64_t> nLength = 1000)
{
    return CPartRecord{CString("http://h/x.mp4"), CString(std::move(etag)), CString(), nLength};
}

TEST(ResumeHeaders, AskForTheRestOnlyOfAPartThatCanBeTrusted)
{
    const CString url("http://h/x.mp4");
    EXPECT_EQ(ResumeOffset(500, Record("\"v1\""), url), 500u);
    EXPECT_EQ(ResumeOffset(0, Record("\"v1\""), url), 0u);
    EXPECT_EQ(ResumeOffset(500, Record(""), url), 0u) << "no validator: start again";
    EXPECT_EQ(ResumeOffset(500, Record("\"v1\""), CString("http://h/other.mp4")), 0u) << "another URL";
    EXPECT_EQ(ResumeHeaders(500, Record("\"v1\"")), "Range: bytes=500-\r\nIf-Range: \"v1\"\r\n");
    CPartRecord byDate = Record("");
    byDate.strLastModified = "Tue, 15 Nov 1994 12:45:26 GMT";
    EXPECT_EQ(ResumeHeaders(7, byDate), "Range: bytes=7-\r\nIf-Range: Tue, 15 Nov 1994 12:45:26 GMT\r\n");
    EXPECT_EQ(ResumeHeaders(0, byDate), "");
}

TEST(PlanForResponse, DecidesForEveryStatus)
{
    struct Case {
        const char* name;
        DWORD dwStatus;
        const char* contentRange;
        const char* contentLength;
        std::uint64_t nOffset;
        const char* etag;
        ResponseAction action;
        std::optional<std::uint64_t> nTotal;
    };
    using A = ResponseAction;
    const Case cases[] = {
        {"206 continues the part", 206, "bytes 500-999/1000", "500", 500, "", A::Append, 1000},
        // What a 206 does not show clearly leaves the part alone: a failed attempt.
        {"206 from elsewhere", 206, "bytes 400-999/1000", "600", 500, "", A::Malformed, std::nullopt},
        {"206 without a range", 206, "", "500", 500, "", A::Malformed, std::nullopt},
        {"206 with a cut range", 206, "bytes 500-9", "500", 500, "", A::Malformed, std::nullopt},
        {"206 with a cut tag", 206, "bytes 500-999/1000", "500", 500, "\"v", A::Malformed, std::nullopt},
        {"206 of another length", 206, "bytes 500-1999/2000", "1500", 500, "", A::Restart, std::nullopt},
        {"206 of unknown length", 206, "bytes 500-999/*", "", 500, "", A::Append, 1000},
        {"206 from 0 unasked", 206, "bytes 0-999/1000", "1000", 0, "", A::StartOver, 1000},
        {"200 ignores the range", 200, "", "1000", 500, "", A::StartOver, 1000},
        {"200 without a length", 200, "", "", 0, "", A::StartOver, std::nullopt},
        {"416, part complete", 416, "bytes */1000", "", 1000, "", A::Complete, 1000},
        {"416, record says complete", 416, "", "", 1000, "", A::Complete, 1000},
        {"416, part too long", 416, "bytes */1000", "", 1200, "", A::Restart, std::nullopt},
        {"416 unasked", 416, "bytes */1000", "", 0, "", A::Fail, std::nullopt},
        {"503", 503, "", "", 500, "", A::Retry, std::nullopt},
        {"429", 429, "", "", 0, "", A::Retry, std::nullopt},
        {"408", 408, "", "", 0, "", A::Retry, std::nullopt},
        {"404", 404, "", "", 0, "", A::Fail, std::nullopt},
        {"403", 403, "", "", 500, "", A::Fail, std::nullopt},
        {"302 left unfollowed", 302, "", "", 0, "", A::Fail, std::nullopt},
        {"204", 204, "", "", 0, "", A::Fail, std::nullopt},
        {"206 of a new version", 206, "bytes 500-999/1000", "500", 500, "\"v2\"", A::Restart, std::nullopt},
        {"206 of the same version", 206, "bytes 500-999/1000", "500", 500, "\"v1\"", A::Append, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CResponseHead head;
        head.dwStatus = c.dwStatus;
        head.strContentRange = c.contentRange;
        head.strContentLength = c.contentLength;
        head.strETag = c.etag;
        const ResponsePlan plan = PlanForResponse(head, c.nOffset, Record("\"v1\""));
        EXPECT_EQ(plan.action, c.action);
        if (c.action == A::Append || c.action == A::StartOver || c.action == A::Complete) {
            EXPECT_EQ(plan.nTotal, c.nTotal);
        }
    }
}

TEST(PlanForResponse, LastModifiedComparesAsATime)
{
    CPartRecord record{"http://h/a.mp4", "", "Tue, 15 Nov 1994 12:45:26 GMT", 1000};
    struct Case {
        const char* name;
        const char* lastModified;
        ResponseAction action;
    };
    const Case cases[] = {
        {"the same", "Tue, 15 Nov 1994 12:45:26 GMT", ResponseAction::Append},
        {"the same in another form", "Tuesday, 15-Nov-94 12:45:26 GMT", ResponseAction::Append},
        {"another time", "Tue, 15 Nov 1994 12:45:27 GMT", ResponseAction::Restart},
        {"cut short", "Tue, 15 Nov 19", ResponseAction::Malformed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CResponseHead head;
        head.dwStatus = 206;
        head.strContentRange = "bytes 500-999/1000";
        head.strLastModified = c.lastModified;
        EXPECT_EQ(PlanForResponse(head, 500, record).action, c.action);
    }
}

TEST(PartRecord, ValidatorsOfTheSecondOfTheLastChangeAreWeak)
{
    struct Case {
        const char* name;
        const char* date;
        const char* lastModified;
        bool bResumable;
    };
    const Case cases[] = {
        {"sent in the second of the change", "Tue, 15 Nov 1994 12:45:26 GMT", "Tue, 15 Nov 1994 12:45:26 GMT", false},
        {"sent before the change it names", "Tue, 15 Nov 1994 12:45:25 GMT", "Tue, 15 Nov 1994 12:45:26 GMT", false},
        {"sent a second later", "Tue, 15 Nov 1994 12:45:27 GMT", "Tue, 15 Nov 1994 12:45:26 GMT", true},
        {"in another of HTTP's date forms", "Tuesday, 15-Nov-94 12:45:26 GMT", "Tue Nov 15 12:45:26 1994", false},
        {"no date: nothing to tell", "", "Tue, 15 Nov 1994 12:45:26 GMT", true},
        {"no last change: nothing to tell", "Tue, 15 Nov 1994 12:45:26 GMT", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CResponseHead head;
        head.strETag = "\"5f-2a\"";
        head.strDate = c.date;
        head.strLastModified = c.lastModified;
        const CPartRecord record = RecordFromResponse("http://h/a.mp4", head, 1000);
        EXPECT_EQ(record.HasValidator(), c.bResumable);
        EXPECT_EQ(ResumeOffset(500, record, "http://h/a.mp4"), c.bResumable ? 500u : 0u);
        EXPECT_EQ(record.nLength, 1000u);
    }
}

TEST(PartRecord, SurvivesItsTextFormAndNeverAHalfWrittenOne)
{
    CResponseHead head;
    head.strETag = "\"abc\"";
    head.strLastModified = "Tue, 15 Nov 1994 12:45:26 GMT";
    const CPartRecord record = RecordFromResponse("http://h/a b.mp4", head, 12345);
    const std::string text = FormatPartRecord(record);
    EXPECT_EQ(ParsePartRecord(text), record);

    EXPECT_FALSE(ParsePartRecord(text.substr(0, text.size() - 4))) << "cut before its end line";
    EXPECT_FALSE(ParsePartRecord(text + "more\n"));
    EXPECT_FALSE(ParsePartRecord("quarn-part 2\nend\n"));
    EXPECT_FALSE(ParsePartRecord("quarn-part 1\nlength x\nend\n"));
    EXPECT_FALSE(ParsePartRecord(""));
    EXPECT_EQ(ParsePartRecord("quarn-part 1\nend\n"), CPartRecord());

    head.strETag = "W/\"weak\"";
    EXPECT_TRUE(RecordFromResponse("u", head, std::nullopt).strETag.IsEmpty()) << "a weak tag is no validator";
    head.strETag = "\"bad\r\nline\"";
    head.strLastModified.Empty();
    const auto parsed = ParsePartRecord(FormatPartRecord(RecordFromResponse("u", head, std::nullopt)));
    ASSERT_TRUE(parsed);
    EXPECT_FALSE(parsed->HasValidator()) << "a value that would break a line is left out";
}

TEST(RetryPolicy, WaitsLongerEachTimeAndAsLongAsTheServerAsks)
{
    RetrySettings settings;
    settings.firstWait = 1000ms;
    settings.longestWait = 5000ms;
    EXPECT_EQ(RetryWait(1, std::nullopt, settings), 1000ms);
    EXPECT_EQ(RetryWait(2, std::nullopt, settings), 2000ms);
    EXPECT_EQ(RetryWait(3, std::nullopt, settings), 4000ms);
    EXPECT_EQ(RetryWait(4, std::nullopt, settings), 5000ms);
    EXPECT_EQ(RetryWait(40, std::nullopt, settings), 5000ms);
    EXPECT_EQ(RetryWait(1, 3000ms, settings), 3000ms);
    EXPECT_EQ(RetryWait(3, 3000ms, settings), 4000ms);

    for (const DWORD dwError : {12002u, 12029u, 12030u, 12031u})
        EXPECT_TRUE(IsTransientInternetError(dwError)) << dwError;
    for (const DWORD dwError : {12005u, 12007u, 12152u, 12156u, 12175u})
        EXPECT_FALSE(IsTransientInternetError(dwError)) << dwError;
}

TEST(RetryPolicy, ReadsRetryAfterInSecondsAndAsADate)
{
    const auto now = std::chrono::sys_days(std::chrono::year(1994) / 11 / 6) + 8h + 49min + 7s;
    EXPECT_EQ(ParseRetryAfter("120", now), 120000ms);
    EXPECT_EQ(ParseRetryAfter(" 0 ", now), 0ms);
    EXPECT_EQ(ParseRetryAfter("99999999", now), 86400000ms);
    EXPECT_EQ(ParseRetryAfter("Sun, 06 Nov 1994 08:49:37 GMT", now), 30000ms);
    EXPECT_EQ(ParseRetryAfter("Sunday, 06-Nov-94 08:49:37 GMT", now), 30000ms);
    EXPECT_EQ(ParseRetryAfter("Sun Nov  6 08:49:37 1994", now), 30000ms);
    EXPECT_EQ(ParseRetryAfter("Sat, 05 Nov 1994 08:49:37 GMT", now), 0ms) << "in the past";
    EXPECT_FALSE(ParseRetryAfter("soon", now));
    EXPECT_FALSE(ParseRetryAfter("-5", now));
    EXPECT_FALSE(ParseRetryAfter("Sun, 31 Feb 1994 08:49:37 GMT", now));
    EXPECT_FALSE(ParseRetryAfter("", now));
}

TEST(RateLimiter, PausesToTheRateAndGivesNoCreditForSlowStretches)
{
    CRateLimiter limiter(1000);
    const auto t0 = CRateLimiter::Clock::now();
    EXPECT_EQ(limiter.Account(500, t0), 500ms);
    EXPECT_EQ(limiter.Account(500, t0 + 500ms), 500ms);
    // Ten idle seconds later a burst is still held to the rate.
    EXPECT_EQ(limiter.Account(2000, t0 + 10s), 2000ms);
    EXPECT_EQ(limiter.BlockSize(256 * 1024), 1024u);
    EXPECT_EQ(CRateLimiter(4 << 20).BlockSize(256 * 1024), 256u * 1024);
    EXPECT_EQ(CRateLimiter(0).Account(1 << 30, t0), 0ms);
}

} // namespace
