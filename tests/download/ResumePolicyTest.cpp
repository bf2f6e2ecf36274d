// What a download asks for from the bytes on disk and what it decides for each answer.
#include <gtest/gtest.h>

#include <string>

#include "download/PartRecord.h"
#include "download/ResumePolicy.h"

namespace {

// Checks the decisions made around resuming and splitting a download: the headers that ask for the
// rest of a part, the plan for each answer, the verdict on a single range, and whether a file may
// be fetched in pieces. Most tests fill a CResponseHead from a table row, pass it on with a part
// record and compare the one value that comes back. Record builds the usual part, 1000 bytes long
// with an ETag and no date; the tests about dates and splitting set up their own.
CPartRecord Record(std::string etag, std::optional<std::uint64_t> nLength = 1000)
{
    // The members are filled by position: URL, ETag, Last-Modified, length. The empty third one
    // makes the ETag the record's only validator, so Record("") describes a part that has none.
    return CPartRecord{CString("http://h/x.mp4"), CString(std::move(etag)), CString(), nLength};
}

TEST(ResumeHeaders, AskForTheRestOnlyOfAPartThatCanBeTrusted)
{
    const CString url("http://h/x.mp4");
    // An offset is kept only when bytes are on disk, the record has a validator and the URL is the
    // one recorded. If one of these fails the offset is 0, which means fetching from the start.
    EXPECT_EQ(ResumeOffset(500, Record("\"v1\""), url), 500u);
    EXPECT_EQ(ResumeOffset(0, Record("\"v1\""), url), 0u);
    EXPECT_EQ(ResumeOffset(500, Record(""), url), 0u) << "no validator: start again";
    EXPECT_EQ(ResumeOffset(500, Record("\"v1\""), CString("http://h/other.mp4")), 0u) << "another URL";
    // The range has no end, so the server sends all that follows byte 499. If-Range carries the
    // tag with its quotes, so a server whose file has changed answers with the whole file instead
    // of a rest that does not belong to the part.
    EXPECT_EQ(ResumeHeaders(500, Record("\"v1\"")), "Range: bytes=500-\r\nIf-Range: \"v1\"\r\n");
    // Without a tag the recorded date takes its place in If-Range, written exactly as it was
    // stored.
    CPartRecord byDate = Record("");
    byDate.strLastModified = "Tue, 15 Nov 1994 12:45:26 GMT";
    EXPECT_EQ(ResumeHeaders(7, byDate), "Range: bytes=7-\r\nIf-Range: Tue, 15 Nov 1994 12:45:26 GMT\r\n");
    // At offset 0 no header is sent at all, although the record has a date: there is nothing on
    // disk for a condition to protect.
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
        // Compared only for Append, StartOver and Complete. There std::nullopt is a real
        // expectation: a 200 without a length must leave the total unknown.
        std::optional<std::uint64_t> nTotal;
    };
    using A = ResponseAction;
    // Each row is judged against a record of 1000 bytes tagged "v1"; an empty etag means that the
    // answer names none. A total of 2000 contradicts the record and restarts, while "*"
    // contradicts nothing and the total 1000 comes from the record. A 416 completes the part when
    // the offset equals the total, as 1000 does, and restarts it when the offset is 1200. A tag
    // cut to one quote is malformed, not a new version.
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
    // With the ETag left empty, the date is all that can tell one version from another.
    CPartRecord record{"http://h/a.mp4", "", "Tue, 15 Nov 1994 12:45:26 GMT", 1000};
    struct Case {
        const char* name;
        const char* lastModified;
        ResponseAction action;
    };
    // Dates are compared by the moment they name, not as text: the form with a two-digit year
    // still gives 1994 and matches. One second more is another version, and a date that cannot be
    // read is malformed rather than different.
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

TEST(CheckRangeAnswer, OnlyTheVeryRangeOfTheVeryVersionIsWritten)
{
    const CPartRecord record = Record("\"v1\"", 1000);
    // A ByteRange leaves out its end, while HTTP names the last byte: {100, 200} is 100 bytes and
    // goes out as bytes=100-199.
    const ByteRange asked{100, 200};
    struct Case {
        const char* name;
        DWORD dwStatus;
        const char* contentRange;
        const char* etag;
        const char* contentLength;
        RangeVerdict want;
    };
    // A 206 fits only if start, end and total all agree. A total of 1001 against the recorded 1000
    // proves another version, but a missing total proves nothing and counts as another range. A
    // 200 is compared by tag and length: if both agree, the file is the same and the server merely
    // ignored the range. The 416 reports 50 bytes, which ends before the range begins.
    const Case cases[] = {
        {"the range asked for", 206, "bytes 100-199/1000", "\"v1\"", "100", RangeVerdict::Fits},
        {"no tag: If-Range vouched for it", 206, "bytes 100-199/1000", "", "100", RangeVerdict::Fits},
        {"another range", 206, "bytes 100-299/1000", "\"v1\"", "200", RangeVerdict::OtherRange},
        {"another start", 206, "bytes 0-99/1000", "\"v1\"", "100", RangeVerdict::OtherRange},
        {"an earlier start, the end asked for", 206, "bytes 50-199/1000", "\"v1\"", "150", RangeVerdict::OtherRange},
        {"a later start, the end asked for", 206, "bytes 150-199/1000", "\"v1\"", "50", RangeVerdict::OtherRange},
        {"no total", 206, "bytes 100-199/*", "\"v1\"", "100", RangeVerdict::OtherRange},
        {"another total", 206, "bytes 100-199/1001", "\"v1\"", "100", RangeVerdict::Changed},
        {"another tag", 206, "bytes 100-199/1000", "\"v2\"", "100", RangeVerdict::Changed},
        {"a weak tag", 206, "bytes 100-199/1000", "W/\"v1\"", "100", RangeVerdict::Malformed},
        {"no Content-Range", 206, "", "\"v1\"", "100", RangeVerdict::Malformed},
        {"a 200 of another version", 200, "", "\"v2\"", "1000", RangeVerdict::Changed},
        {"a 200 of another length", 200, "", "\"v1\"", "999", RangeVerdict::Changed},
        {"a 200 of the same version", 200, "", "\"v1\"", "1000", RangeVerdict::RangesIgnored},
        {"416: the file got shorter", 416, "bytes */50", "", "0", RangeVerdict::Changed},
        {"503", 503, "", "", "", RangeVerdict::Retry},
        {"429", 429, "", "", "", RangeVerdict::Retry},
        {"404", 404, "", "", "", RangeVerdict::Fail},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CResponseHead head;
        head.dwStatus = c.dwStatus;
        head.strContentRange = c.contentRange;
        head.strETag = c.etag;
        head.strContentLength = c.contentLength;
        EXPECT_EQ(CheckRangeAnswer(head, asked, record), c.want);
    }
    EXPECT_EQ(RangeHeaders(asked, record), "Range: bytes=100-199\r\nIf-Range: \"v1\"\r\n");
}

TEST(CanSplit, NeedsALengthRangesAndAStrongValidator)
{
    // 2 << 20 is 2,097,152 bytes. The limit itself is enough to split; one byte less is not.
    constexpr std::uint64_t kSmallest = 2 << 20;
    struct Case {
        const char* name;
        DWORD dwStatus;
        const char* acceptRanges;
        const char* etag;
        const char* lastModified;
        std::optional<std::uint64_t> nTotal;
        bool bWant;
    };
    // A 200 has to announce "bytes", whereas a 206 has already shown that ranges work. The
    // validator must be a strong tag or a date that can be read, because the pieces arrive in
    // separate answers that have to be shown to belong to one version.
    const Case cases[] = {
        {"all there", 200, "bytes", "\"v1\"", "", kSmallest, true},
        {"a 206 shows ranges work", 206, "", "\"v1\"", "", kSmallest, true},
        {"a date will do", 200, "bytes", "", "Tue, 15 Nov 1994 12:45:26 GMT", kSmallest, true},
        {"too small", 200, "bytes", "\"v1\"", "", kSmallest - 1, false},
        {"no length", 200, "bytes", "\"v1\"", "", std::nullopt, false},
        {"ranges refused", 200, "none", "\"v1\"", "", kSmallest, false},
        {"no word on ranges", 200, "", "\"v1\"", "", kSmallest, false},
        {"a tag without quotes", 200, "bytes", "v1", "", kSmallest, false},
        {"no validator", 200, "bytes", "", "", kSmallest, false},
        {"a weak tag alone", 200, "bytes", "W/\"v1\"", "", kSmallest, false},
        {"a weak tag alone, from a 206", 206, "", "W/\"v1\"", "", kSmallest, false},
        {"a date that is none", 200, "bytes", "", "yesterday", kSmallest, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CResponseHead head;
        head.dwStatus = c.dwStatus;
        head.strAcceptRanges = c.acceptRanges;
        // CanSplit takes the validator from the record; the head supplies only the status and
        // Accept-Ranges. The length comes as its own argument, so the record's own is left unset.
        CPartRecord record;
        record.strETag = c.etag;
        record.strLastModified = c.lastModified;
        EXPECT_EQ(CanSplit(head, c.nTotal, record, kSmallest), c.bWant);
    }
}

} // namespace
