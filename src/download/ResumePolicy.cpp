/*
 * Decides from a part's record where a request starts, and from the answer's status, range and
 * validators what becomes of the bytes on disk. For one connection, ResumeOffset gives the offset
 * that both ResumeHeaders and PlanForResponse take. For a split download, CanSplit comes first,
 * then RangeHeaders and CheckRangeAnswer handle each piece with the same range and record. Both
 * paths judge the file's version through CompareVersion. Nothing here keeps state or touches the
 * part: the caller carries out the verdict.
 */
#include "ResumePolicy.h"

#include <string>

#include "HttpHeaderParsers.h"

namespace {

bool IsTransientStatus(DWORD dwStatus)
{
    return dwStatus == 408 || dwStatus == 429 || (dwStatus >= 500 && dwStatus <= 599);
}

enum class Sameness { Same, Different, Unreadable };

Sameness CompareETags(std::string_view answer, std::string_view record)
{
    // Anything but a strong tag (a weak one, a cut one) tells nothing about the bytes.
    const std::optional<EntityTag> tag = ParseEntityTag(answer);
    if (!tag || tag->bWeak)
        return Sameness::Unreadable;
    // The answer's tag is strong by now, so a weak or cut tag in the record cannot equal it and
    // counts as Different.
    return answer == record ? Sameness::Same : Sameness::Different;
}

// Dates compare as times: the same moment may be written in several forms.
Sameness CompareDates(std::string_view answer, std::string_view record)
{
    const auto answerTime = ParseHttpDate(answer);
    const auto recordTime = ParseHttpDate(record);
    if (!answerTime || !recordTime)
        return Sameness::Unreadable;
    return *answerTime == *recordTime ? Sameness::Same : Sameness::Different;
}

// Whether an answer's validators name record's version; those it lacks tell nothing
// against it (If-Range made the server compare).
Sameness CompareVersion(const CResponseHead& head, const CPartRecord& record)
{
    Sameness sameness = Sameness::Same;
    if (!head.strETag.IsEmpty() && !record.strETag.IsEmpty())
        sameness = CompareETags(head.strETag.View(), record.strETag.View());
    // Dates are consulted only when the tags agree or one side lacks a tag; a tag that differs or
    // cannot be read settles the matter, whatever the date says.
    if (sameness == Sameness::Same && !head.strLastModified.IsEmpty() && !record.strLastModified.IsEmpty())
        sameness = CompareDates(head.strLastModified.View(), record.strLastModified.View());
    return sameness;
}

ResponsePlan Plan(ResponseAction action, std::optional<std::uint64_t> nTotal = std::nullopt)
{
    return ResponsePlan{action, nTotal};
}

} // namespace

// A result of 0 makes ResumeHeaders send no range at all, so the whole file is asked for.
std::uint64_t ResumeOffset(std::uint64_t nPartSize, const CPartRecord& record, const CString& strUrl)
{
    // A ranged part's size says nothing about which of its bytes are there.
    return (nPartSize > 0 && !record.bRanged && record.HasValidator() && record.strUrl == strUrl) ? nPartSize : 0;
}

// Above offset 0 the record must hold a validator, as ResumeOffset ensures; otherwise If-Range
// would go out empty.
CString ResumeHeaders(std::uint64_t nOffset, const CPartRecord& record)
{
    if (nOffset == 0)
        return CString();
    CString strHeaders("Range: bytes=" + std::to_string(nOffset) + "-\r\nIf-Range: ");
    strHeaders += record.Validator();
    strHeaders += "\r\n";
    return strHeaders;
}

ResponsePlan PlanForResponse(const CResponseHead& head, std::uint64_t nOffset, const CPartRecord& record)
{
    const DWORD dwStatus = head.dwStatus;
    const std::optional<ContentRange> range = ParseContentRange(head.strContentRange.View());
    if (dwStatus == 206) {
        // Appended bytes land at the part's end, so a range that starts anywhere but nOffset would
        // put them in the wrong place.
        if (!range || !range->bSatisfied || range->nFirst != nOffset)
            return Plan(ResponseAction::Malformed);
        // The range begins at byte 0 here, so no earlier bytes are kept and the record need not
        // match.
        if (nOffset == 0)
            return Plan(ResponseAction::StartOver, range->nLength);
        // If-Range should have caught a changed file; a server that ignores it still
        // shows one by a new validator or a new length.
        if (range->nLength && record.nLength && *range->nLength != *record.nLength)
            return Plan(ResponseAction::Restart);
        const Sameness sameness = CompareVersion(head, record);
        if (sameness == Sameness::Different)
            return Plan(ResponseAction::Restart);
        if (sameness == Sameness::Unreadable)
            return Plan(ResponseAction::Malformed);
        return Plan(ResponseAction::Append, range->nLength ? range->nLength : record.nLength);
    }
    if (dwStatus == 200 || dwStatus == 203)
        return Plan(ResponseAction::StartOver, ParseContentLength(head.strContentLength.View()));
    if (dwStatus == 416 && nOffset > 0) {
        std::optional<std::uint64_t> nLength = record.nLength;
        // The length in an unsatisfied range replaces the recorded one, even when it is absent.
        // With 1000 bytes on disk, a stated length of 1000 completes the part, while 1200 restarts
        // it.
        if (range && !range->bSatisfied)
            nLength = range->nLength;
        if (nLength && *nLength == nOffset)
            return Plan(ResponseAction::Complete, nLength);
        return Plan(ResponseAction::Restart);
    }
    if (IsTransientStatus(dwStatus))
        return Plan(ResponseAction::Retry);
    return Plan(ResponseAction::Fail);
}

bool CanSplit(const CResponseHead& head, std::optional<std::uint64_t> nTotal, const CPartRecord& record,
              std::uint64_t nSmallest)
{
    if (!nTotal || *nTotal < nSmallest)
        return false;
    if (head.dwStatus != 206 && head.strAcceptRanges.View().find("bytes") == std::string_view::npos)
        return false;
    const std::optional<EntityTag> tag = ParseEntityTag(record.strETag.View());
    if (tag && !tag->bWeak)
        return true;
    // A date is enough because RecordFromResponse drops both validators when the answer came less
    // than a second after the change, which leaves such a record nothing to split on.
    return ParseHttpDate(record.strLastModified.View()).has_value();
}

CString RangeHeaders(ByteRange range, const CPartRecord& record)
{
    // The header names the last byte itself, so {1000, 2000} becomes bytes=1000-1999. The range
    // must not be empty: an nEnd of 0 would wrap around.
    CString strHeaders("Range: bytes=" + std::to_string(range.nBegin) + "-" + std::to_string(range.nEnd - 1) +
                       "\r\nIf-Range: ");
    strHeaders += record.Validator();
    strHeaders += "\r\n";
    return strHeaders;
}

bool IgnoredRange(const CResponseHead& head, const CPartRecord& record)
{
    if (head.dwStatus != 200 && head.dwStatus != 203)
        return false;
    const std::optional<std::uint64_t> nLength = ParseContentLength(head.strContentLength.View());
    // Lengths count against the answer only when both are known, and a validator that cannot be
    // read is not taken as Same.
    return CompareVersion(head, record) == Sameness::Same && !(nLength && record.nLength && *nLength != *record.nLength);
}

RangeVerdict CheckRangeAnswer(const CResponseHead& head, ByteRange asked, const CPartRecord& record)
{
    const DWORD dwStatus = head.dwStatus;
    if (dwStatus == 206) {
        const std::optional<ContentRange> range = ParseContentRange(head.strContentRange.View());
        if (!range || !range->bSatisfied)
            return RangeVerdict::Malformed;
        if (range->nLength && record.nLength && *range->nLength != *record.nLength)
            return RangeVerdict::Changed;
        const Sameness sameness = CompareVersion(head, record);
        if (sameness == Sameness::Different)
            return RangeVerdict::Changed;
        if (sameness == Sameness::Unreadable)
            return RangeVerdict::Malformed;
        // The version was settled first, so OtherRange is not returned for a file known to differ.
        // nLast is inclusive: {1000, 2000} fits only 1000-1999, and only with a total given.
        if (!range->nLength || range->nFirst != asked.nBegin || range->nLast + 1 != asked.nEnd)
            return RangeVerdict::OtherRange;
        return RangeVerdict::Fits;
    }
    if (dwStatus == 200 || dwStatus == 203)
        return IgnoredRange(head, record) ? RangeVerdict::RangesIgnored : RangeVerdict::Changed;
    if (dwStatus == 416)
        return RangeVerdict::Changed;
    if (IsTransientStatus(dwStatus))
        return RangeVerdict::Retry;
    return RangeVerdict::Fail;
}
