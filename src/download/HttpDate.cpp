/*
 * Reads HTTP dates and whole numbers, giving nullopt rather than a partial result. ParseHttpDate
 * splits the value into tokens and sorts them by their form, not their position, which lets one
 * loop serve all the date forms. Only after the loop are the parts checked for presence and range
 * and joined into a time point.
 */
#include "HttpDate.h"

#include <array>
#include <charconv>
#include <string>
#include <vector>

#include "framework/AsciiText.h"

namespace {

// Lower case to match what Lower returns; the index plus one is the month's number.
constexpr std::array<std::string_view, 12> kMonths = {"jan", "feb", "mar", "apr", "may", "jun",
                                                      "jul", "aug", "sep", "oct", "nov", "dec"};

std::string Lower(std::string_view text)
{
    std::string out(text);
    for (char& ch : out)
        ch = AsciiLower(ch);
    return out;
}

// The three date forms HTTP allows ("Sun, 06 Nov 1994 08:49:37 GMT", "Sunday,
// 06-Nov-94 08:49:37 GMT", "Sun Nov  6 08:49:37 1994") share their parts: a month
// name, a time with colons, and two numbers, the day first, then the year.
} // namespace

std::optional<long long> ParseHttpNumber(std::string_view text)
{
    long long n = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
    // from_chars stops at the first character that is no digit without reporting an error, so the
    // end is compared as well: "12a" is refused.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || n < 0)
        return std::nullopt;
    return n;
}

std::optional<std::chrono::system_clock::time_point> ParseHttpDate(std::string_view value)
{
    std::vector<std::string_view> tokens;
    size_t i = 0;
    while (i < value.size()) {
        // The dash is a separator too, so "06-Nov-94" gives three tokens, and a run of separators
        // such as the two spaces in "Nov  6" gives no empty one.
        const size_t nStart = value.find_first_not_of(" ,-\t", i);
        if (nStart == std::string_view::npos)
            break;
        const size_t nEnd = value.find_first_of(" ,-\t", nStart);
        tokens.push_back(value.substr(nStart, nEnd == std::string_view::npos ? std::string_view::npos : nEnd - nStart));
        i = nEnd == std::string_view::npos ? value.size() : nEnd;
    }
    std::optional<unsigned> month;
    std::optional<long long> day, year, hour, minute, second;
    for (const std::string_view token : tokens) {
        if (token.find(':') != std::string_view::npos) {
            // The fixed length and colon positions keep the substr calls below in range; "8:49:37"
            // is refused.
            if (token.size() != 8 || token[2] != ':' || token[5] != ':')
                return std::nullopt;
            hour = ParseHttpNumber(token.substr(0, 2));
            minute = ParseHttpNumber(token.substr(3, 2));
            second = ParseHttpNumber(token.substr(6, 2));
        } else if (const auto n = ParseHttpNumber(token)) {
            (day ? year : day) = n;
        } else {
            // Words that are no month, such as the weekday and "GMT", are passed over.
            const std::string lower = Lower(token);
            for (unsigned m = 0; m < kMonths.size(); ++m) {
                if (lower == kMonths[m])
                    month = m + 1;
            }
        }
    }
    // Second 60 is let through for a leap second.
    if (!month || !day || !year || !hour || !minute || !second || *hour > 23 || *minute > 59 || *second > 60)
        return std::nullopt;
    // Two-digit years turn at 70: 94 becomes 1994, 69 becomes 2069.
    if (*year < 100)
        *year += *year < 70 ? 2000 : 1900;
    const std::chrono::year_month_day date{std::chrono::year(static_cast<int>(*year)), std::chrono::month(*month),
                                           std::chrono::day(static_cast<unsigned>(*day))};
    // Refuses days the month does not have, such as 31 February.
    if (!date.ok())
        return std::nullopt;
    return std::chrono::sys_days(date) + std::chrono::hours(*hour) + std::chrono::minutes(*minute)
        + std::chrono::seconds(*second);
}

