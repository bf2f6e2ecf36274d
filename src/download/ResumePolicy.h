// How a download asks for what it lacks and what it makes of the answer: Range with
// If-Range from the bytes on disk; 206 appends, 200 starts again, 416 completes a part
// that already is the whole file and otherwise starts again. Bytes on disk are given up
// only when the server shows that its file changed; an answer that shows nothing
// clearly is a failed attempt.
#pragma once

#include <cstdint>
#include <optional>

#include "ByteRanges.h"
#include "HttpSource.h"
#include "PartRecord.h"

// The offset to ask from: the part's size when it can be resumed (bytes on disk, from
// this URL, with a validator), else 0.
std::uint64_t ResumeOffset(std::uint64_t nPartSize, const CPartRecord& record, const CString& strUrl);
// The request headers for an attempt from nOffset: none at 0.
CString ResumeHeaders(std::uint64_t nOffset, const CPartRecord& record);

enum class ResponseAction {
    Append,    // the body continues the part
    StartOver, // the body is the whole file from its first byte: empty the part first
    Complete,  // nothing to fetch: the part is the whole file
    Restart,   // the answer does not fit the part: empty it, ask again without a range
    Retry,     // a passing failure (408, 429, 5xx): wait and ask again
    Malformed, // a 206 whose range or validator cannot be read: a failed attempt
    Fail,      // the server refuses for good
};

struct ResponsePlan {
    ResponseAction action = ResponseAction::Fail;
    std::optional<std::uint64_t> nTotal; // the whole file's length, when known
};

// nOffset: where the request asked to start (0 without Range); record: what the part
// on disk belongs to.
ResponsePlan PlanForResponse(const CResponseHead& head, std::uint64_t nOffset, const CPartRecord& record);

// Whether a file may be fetched over several connections: its length (at least
// nSmallest bytes) is known, the server shows that ranges work (Accept-Ranges: bytes, or
// a 206) and record (made from that answer) holds a strong validator.
bool CanSplit(const CResponseHead& head, std::optional<std::uint64_t> nTotal, const CPartRecord& record,
              std::uint64_t nSmallest);

// The headers that ask for range (nEnd: one past the last byte wanted) of record's version.
CString RangeHeaders(ByteRange range, const CPartRecord& record);

// Whether a 200 to a request for a range of record's version names that version: the
// server ignored the range, rather than showing a changed file.
bool IgnoredRange(const CResponseHead& head, const CPartRecord& record);

enum class RangeVerdict {
    Fits,          // a 206 with the bytes asked for, of record's version
    OtherRange,    // a 206 of that version, but not the range asked for (or no total)
    Changed,       // the file is no longer record's version: another validator or length, or a 416
    RangesIgnored, // a 200 that shows nothing changed: the server ignored the range
    Retry,         // 408, 429, 5xx
    Malformed,     // a 206 whose range or validator cannot be read
    Fail,          // the server refuses for good
};

// What the answer to RangeHeaders(asked, record) means.
RangeVerdict CheckRangeAnswer(const CResponseHead& head, ByteRange asked, const CPartRecord& record);
