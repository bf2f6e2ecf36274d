// The header values a download reads come from servers. Checked on any bytes, each
// parser in turn (Content-Range, Content-Length, Retry-After, HTTP dates, entity tags):
//  - none crashes or overflows;
//  - a satisfied Content-Range has first <= last, and last < length when the length
//    is known; an unsatisfied one always has its length;
//  - a Content-Length is the value's digits, surrounding blanks aside;
//  - a Retry-After wait is never negative and, given in seconds, at most a day;
//  - an HTTP date is whole seconds, and as a Retry-After it waits exactly until then;
//  - an entity tag's opaque part lies inside the value, between its quotes, and holds
//    no '"', no control byte and no blank.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "download/HttpHeaderParsers.h"

namespace {

[[noreturn]] void Mismatch(const char* what)
{
    std::fprintf(stderr, "MISMATCH %s\n", what);
    std::abort();
}

std::string_view TrimBlanks(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

void CheckContentRange(std::string_view value)
{
    const auto range = ParseContentRange(value);
    if (!range)
        return;
    if (!range->bSatisfied) {
        if (!range->nLength)
            Mismatch("unsatisfied range without a length");
        return;
    }
    if (range->nFirst > range->nLast)
        Mismatch("range's first byte after its last");
    if (range->nLength && range->nLast >= *range->nLength)
        Mismatch("range's last byte past the length");
}

void CheckContentLength(std::string_view value)
{
    const auto nLength = ParseContentLength(value);
    if (!nLength)
        return;
    const std::string_view digits = TrimBlanks(value);
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos)
        Mismatch("length accepted from more than digits");
    std::uint64_t n = 0;
    for (const char ch : digits)
        n = n * 10 + static_cast<std::uint64_t>(ch - '0');
    if (n != *nLength)
        Mismatch("length differs from its digits");
}

void CheckDates(std::string_view value)
{
    // A fixed "now", so that a run repeats exactly.
    const std::chrono::system_clock::time_point now{std::chrono::seconds(1'800'000'000)};
    const auto wait = ParseRetryAfter(value, now);
    if (wait && wait->count() < 0)
        Mismatch("negative wait");
    const auto date = ParseHttpDate(value);
    if (!date)
        return;
    if (date->time_since_epoch() % std::chrono::seconds(1) != std::chrono::system_clock::duration::zero())
        Mismatch("date with a fraction of a second");
    // A date names a month, so it never reads as a number of seconds.
    if (!wait)
        Mismatch("date not taken as a Retry-After");
    const auto until = *date > now ? std::chrono::ceil<std::chrono::milliseconds>(*date - now)
                                   : std::chrono::milliseconds(0);
    if (*wait != until)
        Mismatch("Retry-After date waits another time");
}

void CheckRetryAfterSeconds(std::string_view value)
{
    const auto wait = ParseRetryAfter(value, std::chrono::system_clock::time_point{});
    if (wait && !ParseHttpDate(value) && *wait > std::chrono::hours(24))
        Mismatch("wait in seconds beyond a day");
}

void CheckEntityTag(std::string_view value)
{
    const auto tag = ParseEntityTag(value);
    if (!tag)
        return;
    const char* const pBegin = value.data();
    const char* const pEnd = value.data() + value.size();
    if (tag->opaque.data() < pBegin + 1 || tag->opaque.data() + tag->opaque.size() > pEnd - 1)
        Mismatch("opaque part outside the value's quotes");
    if (tag->opaque.data()[-1] != '"' || tag->opaque.data()[tag->opaque.size()] != '"')
        Mismatch("opaque part not between quotes");
    const std::size_t nPrefix = static_cast<std::size_t>(tag->opaque.data() - pBegin);
    if (nPrefix != (tag->bWeak ? 3U : 1U) || (tag->bWeak && value.substr(0, 2) != "W/"))
        Mismatch("weakness does not match the prefix");
    for (const char ch : tag->opaque) {
        const auto byte = static_cast<unsigned char>(ch);
        if (byte == '"' || byte <= 0x20 || byte == 0x7F)
            Mismatch("forbidden byte in the opaque part");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view value(reinterpret_cast<const char*>(data), size);
    CheckContentRange(value);
    CheckContentLength(value);
    CheckDates(value);
    CheckRetryAfterSeconds(value);
    CheckEntityTag(value);
    return 0;
}
