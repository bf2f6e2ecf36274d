// The response header values a download reads: ranges, lengths and Retry-After.
#include <gtest/gtest.h>

#include "download/HttpHeaderParsers.h"

namespace {

using namespace std::chrono_literals;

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

TEST(RetryAfter, ReadsSecondsAndAnHttpDate)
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
    // Years the nanosecond clock cannot hold (or the time from now to them).
    EXPECT_FALSE(ParseRetryAfter("Fri, 31 Dec 9999 23:59:59 GMT", now));
    EXPECT_FALSE(ParseRetryAfter("Mon, 01 Jan 1600 00:00:00 GMT", now));
    EXPECT_FALSE(ParseRetryAfter("Sun, 4294967302 Nov 1994 08:49:37 GMT", now)) << "a day that wraps to 6";
    EXPECT_EQ(ParseRetryAfter("Fri, 31 Dec 2100 23:59:59 GMT", now).has_value(), true);
    EXPECT_FALSE(ParseRetryAfter("", now));
}

TEST(EntityTag, StrongWeakAndNone)
{
    struct Case {
        const char* value;
        bool bValid;
        bool bWeak;
        const char* opaque;
    };
    const Case cases[] = {
        {"\"5f-2a\"", true, false, "5f-2a"},
        {"W/\"5f-2a\"", true, true, "5f-2a"},
        {"\"\"", true, false, ""},
        {"\"\xC3\xA9\"", true, false, "\xC3\xA9"},
        {"5f-2a", false, false, ""},
        {"\"5f", false, false, ""},
        {"\"", false, false, ""},
        {"w/\"5f\"", false, false, ""},
        {"\"a\"b\"", false, false, ""},
        {"\"a b\"", false, false, ""},
        {" \"a\"", false, false, ""},
        {"", false, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const auto tag = ParseEntityTag(c.value);
        ASSERT_EQ(tag.has_value(), c.bValid);
        if (tag) {
            EXPECT_EQ(tag->bWeak, c.bWeak);
            EXPECT_EQ(tag->opaque, c.opaque);
        }
    }
}

} // namespace
