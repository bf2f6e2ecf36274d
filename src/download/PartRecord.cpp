#include "PartRecord.h"

#include <charconv>

#include "HttpHeaderParsers.h"

namespace {

constexpr std::string_view kFirstLine = "quarn-part 1";
constexpr std::string_view kRangedFirstLine = "quarn-part 2";
constexpr std::string_view kLastLine = "end";

// A value that could break the line format is left out (the record then lacks it).
bool FitsOnALine(std::string_view value)
{
    return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

void AddLine(std::string& text, std::string_view key, std::string_view value)
{
    if (value.empty() || !FitsOnALine(value))
        return;
    text.append(key).append(" ").append(value).append("\n");
}

std::optional<std::uint64_t> ParseNumber(std::string_view text)
{
    std::uint64_t n = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (error != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return n;
}

// "BEGIN-END", half-open, not empty.
std::optional<ByteRange> ParseRange(std::string_view text)
{
    const size_t nDash = text.find('-');
    if (nDash == std::string_view::npos)
        return std::nullopt;
    const auto nBegin = ParseNumber(text.substr(0, nDash));
    const auto nEnd = ParseNumber(text.substr(nDash + 1));
    if (!nBegin || !nEnd || *nEnd <= *nBegin)
        return std::nullopt;
    return ByteRange{*nBegin, *nEnd};
}

// A ranged record needs the file's length, and its ranges lie inside it.
bool RangesFit(const CPartRecord& record)
{
    if (!record.bRanged)
        return true;
    if (!record.nLength)
        return false;
    return record.finished.Empty() || record.finished.Ranges().back().nEnd <= *record.nLength;
}

} // namespace

bool HasOneSecondValidators(const CResponseHead& head)
{
    const auto modified = ParseHttpDate(head.strLastModified.View());
    const auto date = ParseHttpDate(head.strDate.View());
    return modified && date && *date - *modified < std::chrono::seconds(1);
}

CPartRecord RecordFromResponse(const CString& strUrl, const CResponseHead& head, std::optional<std::uint64_t> nLength)
{
    CPartRecord record;
    record.strUrl = strUrl;
    record.nLength = nLength;
    // Validators that count whole seconds cannot tell apart two versions of the same
    // second: an answer sent within a second of the file's change could be followed by
    // another change that keeps them. Without one the part is never continued.
    if (HasOneSecondValidators(head))
        return record;
    // A weak tag promises no byte-for-byte sameness, so If-Range may not use it.
    if (!head.strETag.IsEmpty() && head.strETag.View().substr(0, 2) != "W/")
        record.strETag = head.strETag;
    record.strLastModified = head.strLastModified;
    return record;
}

std::string FormatPartRecord(const CPartRecord& record)
{
    std::string text(record.bRanged ? kRangedFirstLine : kFirstLine);
    text += '\n';
    AddLine(text, "url", record.strUrl.View());
    AddLine(text, "etag", record.strETag.View());
    AddLine(text, "last-modified", record.strLastModified.View());
    if (record.nLength)
        AddLine(text, "length", std::to_string(*record.nLength));
    if (record.bRanged) {
        for (const ByteRange& range : record.finished.Ranges())
            AddLine(text, "done", std::to_string(range.nBegin) + "-" + std::to_string(range.nEnd));
    }
    text.append(kLastLine).append("\n");
    return text;
}

std::optional<CPartRecord> ParsePartRecord(std::string_view text)
{
    CPartRecord record;
    bool bFirst = true;
    while (!text.empty()) {
        const size_t nEnd = text.find('\n');
        if (nEnd == std::string_view::npos)
            return std::nullopt; // cut short
        const std::string_view line = text.substr(0, nEnd);
        text.remove_prefix(nEnd + 1);
        // What FormatPartRecord could not have written: writing it back would lose it.
        if (!FitsOnALine(line))
            return std::nullopt;
        if (bFirst) {
            if (line != kFirstLine && line != kRangedFirstLine)
                return std::nullopt;
            record.bRanged = line == kRangedFirstLine;
            bFirst = false;
            continue;
        }
        if (line == kLastLine) {
            if (!text.empty() || !RangesFit(record))
                return std::nullopt;
            return record;
        }
        const size_t nSpace = line.find(' ');
        const std::string_view key = line.substr(0, nSpace);
        const std::string_view value = nSpace == std::string_view::npos ? std::string_view() : line.substr(nSpace + 1);
        if (key == "url") {
            record.strUrl = CString(value);
        } else if (key == "etag") {
            record.strETag = CString(value);
        } else if (key == "last-modified") {
            record.strLastModified = CString(value);
        } else if (key == "done" && record.bRanged) {
            const std::optional<ByteRange> range = ParseRange(value);
            if (!range)
                return std::nullopt;
            record.finished.Add(*range);
        } else if (key == "length") {
            record.nLength = ParseNumber(value);
            if (!record.nLength)
                return std::nullopt;
        } else {
            return std::nullopt;
        }
    }
    return std::nullopt;
}
