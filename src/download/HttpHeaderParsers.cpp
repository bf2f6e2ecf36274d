/*
 * Parses the values of HTTP response headers: dates, numbers, content ranges and lengths, retry
 * delays and entity tags. Each parser is a function of its arguments alone and answers nullopt to
 * a malformed value, so a caller can tell "unusable" from a real zero. Byte counts go through
 * ParseDigits, which is unsigned; dates and delays in seconds go through ParseHttpNumber.
 * ParseRetryAfter builds on the number and date parsers and takes the current time from its
 * caller.
 */
#include "HttpHeaderParsers.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <string>
#include <vector>

#include "framework/AsciiText.h"

namespace {

constexpr long long kFirstYear = 1900;
constexpr long long kLastYear = 2100;

constexpr std::array<std::string_view, 12> kMonths = {"jan", "feb", "mar", "apr", "may", "jun",
                                                      "jul", "aug", "sep", "oct", "nov", "dec"};

std::string Lower(std::string_view text)
{
    std::string out(text);
    for (char& ch : out)
        ch = AsciiLower(ch);
    return out;
}

// Digits over the full unsigned 64-bit range; a sign, a blank inside or an empty text gives
// nullopt.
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

} // namespace

std::optional<long long> ParseHttpNumber(std::string_view text)
{
    long long n = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
    // The end must be reached, since from_chars accepts a leading number and leaves the rest:
    // "120s" is refused. It does read a minus sign, hence the test for negatives.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || n < 0)
        return std::nullopt;
    return n;
}

// The three date forms HTTP allows ("Sun, 06 Nov 1994 08:49:37 GMT", "Sunday,
// 06-Nov-94 08:49:37 GMT", "Sun Nov  6 08:49:37 1994") share their parts: a month
// name, a time with colons, and two numbers, the day first, then the year.
std::optional<std::chrono::system_clock::time_point> ParseHttpDate(std::string_view value)
{
    std::vector<std::string_view> tokens;
    size_t i = 0;
    while (i < value.size()) {
        const size_t nStart = value.find_first_not_of(" ,-\t", i);
        if (nStart == std::string_view::npos)
            break;
        const size_t nEnd = value.find_first_of(" ,-\t", nStart);
        tokens.push_back(value.substr(nStart, nEnd == std::string_view::npos ? std::string_view::npos : nEnd - nStart));
        i = nEnd == std::string_view::npos ? value.size() : nEnd;
    }
    std::optional<unsigned> month;
    std::optional<long long> day, year, hour, minute, second;
    // A token with a colon is the time, the first plain number is the day and the next one the
    // year. A word is either a month or ignored.
    for (const std::string_view token : tokens) {
        if (token.find(':') != std::string_view::npos) {
            if (token.size() != 8 || token[2] != ':' || token[5] != ':')
                return std::nullopt;
            hour = ParseHttpNumber(token.substr(0, 2));
            minute = ParseHttpNumber(token.substr(3, 2));
            second = ParseHttpNumber(token.substr(6, 2));
        } else if (const auto n = ParseHttpNumber(token)) {
            (day ? year : day) = n;
        } else {
            const std::string lower = Lower(token);
            for (unsigned m = 0; m < kMonths.size(); ++m) {
                if (lower == kMonths[m])
                    month = m + 1;
            }
        }
    }
    if (!month || !day || !year || !hour || !minute || !second || *hour > 23 || *minute > 59 || *second > 60)
        return std::nullopt;
    // Widened before the range check below, which would otherwise refuse each two-digit year: 94
    // becomes 1994.
    if (*year < 100)
        *year += *year < 70 ? 2000 : 1900;
    // The clock counts nanoseconds: these years, and the time between any two of them,
    // fit it. Servers send no others in earnest.
    if (*year < kFirstYear || *year > kLastYear || *day > 31)
        return std::nullopt;
    // The day has to be bounded before this point, because chrono::day does not keep values above
    // 255 and ok() could then judge a different day.
    const std::chrono::year_month_day date{std::chrono::year(static_cast<int>(*year)), std::chrono::month(*month),
                                           std::chrono::day(static_cast<unsigned>(*day))};
    // Catches what the limit of 31 lets through, such as 30 February.
    if (!date.ok())
        return std::nullopt;
    return std::chrono::sys_days(date) + std::chrono::hours(*hour) + std::chrono::minutes(*minute)
        + std::chrono::seconds(*second);
}

// "bytes 0-499/1234" gives first 0, last 499 and length 1234. The last byte is inclusive here,
// unlike the end of a ByteRange.
std::optional<ContentRange> ParseContentRange(std::string_view value)
{
    value = TrimBlanks(value);
    constexpr std::string_view kUnit = "bytes ";
    if (value.substr(0, kUnit.size()) != kUnit)
        return std::nullopt;
    value.remove_prefix(kUnit.size());
    const size_t nSlash = value.find('/');
    if (nSlash == std::string_view::npos)
        return std::nullopt;
    const std::string_view range = TrimBlanks(value.substr(0, nSlash));
    const std::string_view length = TrimBlanks(value.substr(nSlash + 1));

    ContentRange result;
    // An asterisk means the server does not tell the length; nLength then stays empty, while any
    // other text must be a number.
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
    // With a length of 1234 the last byte can be 1233 at most. A single byte, first equal to last,
    // is valid.
    if (!nFirst || !nLast || *nLast < *nFirst || (result.nLength && *nLast >= *result.nLength))
        return std::nullopt;
    result.nFirst = *nFirst;
    result.nLast = *nLast;
    return result;
}

// The whole value must be one number: a list such as "5, 5" gives nullopt.
std::optional<std::uint64_t> ParseContentLength(std::string_view value)
{
    return ParseDigits(TrimBlanks(value));
}

std::optional<std::chrono::milliseconds> ParseRetryAfter(std::string_view value,
                                                         std::chrono::system_clock::time_point now)
{
    value = TrimBlanks(value);
    // The number is tried first, as no date consists of digits alone. It is capped before the
    // multiplication, which therefore cannot overflow: "120" gives 120000 ms.
    if (const auto nSeconds = ParseHttpNumber(value)) {
        // Anything beyond a day is as good as a day: the answer is "not now" either way.
        return std::chrono::milliseconds(std::min<long long>(*nSeconds, 86'400) * 1000);
    }
    const auto when = ParseHttpDate(value);
    if (!when)
        return std::nullopt;
    // Rounded up so that the wait does not end just before the time named; a date already past
    // gives no wait.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*when - now);
    return wait.count() > 0 ? wait : std::chrono::milliseconds(0);
}

// Takes the value as it comes, without trimming: a blank before or after the quotes makes it
// invalid.
std::optional<EntityTag> ParseEntityTag(std::string_view value)
{
    EntityTag tag;
    if (value.substr(0, 2) == "W/") {
        tag.bWeak = true;
        value.remove_prefix(2);
    }
    // The size is tested first because a lone quote would pass as both the opening and the closing
    // one. An empty tag, two quotes with nothing between, is accepted.
    if (value.size() < 2 || value.front() != '"' || value.back() != '"')
        return std::nullopt;
    value = value.substr(1, value.size() - 2);
    for (const char ch : value) {
        // Where char is signed, bytes from 0x80 up would be negative and fail the test against
        // 0x20; as unsigned they pass.
        const auto byte = static_cast<unsigned char>(ch);
        if (byte == '"' || byte <= 0x20 || byte == 0x7F)
            return std::nullopt;
    }
    tag.opaque = value;
    return tag;
}
