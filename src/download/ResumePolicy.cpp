#include "ResumePolicy.h"

#include <charconv>

#include "HttpDate.h"

namespace {

std::string_view Trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

std::optional<std::uint64_t> ParseDigits(std::string_view text)
{
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    std::uint64_t n = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt; // too large
    return n;
}

bool IsTransientStatus(DWORD dwStatus)
{
    return dwStatus == 408 || dwStatus == 429 || (dwStatus >= 500 && dwStatus <= 599);
}

enum class Sameness { Same, Different, Unreadable };

// A strong entity tag is a quoted string; anything else (a weak one, a cut one) tells
// nothing about the bytes.
bool IsStrongETag(std::string_view value)
{
    return value.size() >= 2 && value.front() == '"' && value.back() == '"';
}

Sameness CompareETags(std::string_view answer, std::string_view record)
{
    if (!IsStrongETag(answer))
        return Sameness::Unreadable;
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

ResponsePlan Plan(ResponseAction action, std::optional<std::uint64_t> nTotal = std::nullopt)
{
    return ResponsePlan{action, nTotal};
}

} // namespace

std::optional<ContentRange> ParseContentRange(std::string_view value)
{
    value = Trim(value);
    constexpr std::string_view kUnit = "bytes ";
    if (value.substr(0, kUnit.size()) != kUnit)
        return std::nullopt;
    value.remove_prefix(kUnit.size());
    const size_t nSlash = value.find('/');
    if (nSlash == std::string_view::npos)
        return std::nullopt;
    const std::string_view range = Trim(value.substr(0, nSlash));
    const std::string_view length = Trim(value.substr(nSlash + 1));

    ContentRange result;
    if (length != "*") {
        result.nLength = ParseDigits(length);
        if (!result.nLength)
            return std::nullopt;
    }
    if (range == "*") {
        if (!result.nLength)
            return std::nullopt;
        result.bSatisfied = false;
        return result;
    }
    const size_t nDash = range.find('-');
    if (nDash == std::string_view::npos)
        return std::nullopt;
    const auto nFirst = ParseDigits(range.substr(0, nDash));
    const auto nLast = ParseDigits(range.substr(nDash + 1));
    if (!nFirst || !nLast || *nLast < *nFirst || (result.nLength && *nLast >= *result.nLength))
        return std::nullopt;
    result.nFirst = *nFirst;
    result.nLast = *nLast;
    return result;
}

std::optional<std::uint64_t> ParseContentLength(std::string_view value)
{
    return ParseDigits(Trim(value));
}

std::uint64_t ResumeOffset(std::uint64_t nPartSize, const CPartRecord& record, const CString& strUrl)
{
    return (nPartSize > 0 && record.HasValidator() && record.strUrl == strUrl) ? nPartSize : 0;
}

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
        if (!range || !range->bSatisfied || range->nFirst != nOffset)
            return Plan(ResponseAction::Malformed);
        if (nOffset == 0)
            return Plan(ResponseAction::StartOver, range->nLength);
        // If-Range should have caught a changed file; a server that ignores it still
        // shows one by a new validator or a new length.
        if (range->nLength && record.nLength && *range->nLength != *record.nLength)
            return Plan(ResponseAction::Restart);
        Sameness sameness = Sameness::Same;
        if (!head.strETag.IsEmpty() && !record.strETag.IsEmpty())
            sameness = CompareETags(head.strETag.View(), record.strETag.View());
        if (sameness == Sameness::Same && !head.strLastModified.IsEmpty() && !record.strLastModified.IsEmpty())
            sameness = CompareDates(head.strLastModified.View(), record.strLastModified.View());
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
