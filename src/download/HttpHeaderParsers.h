// The values of the response headers a download reads, as HTTP writes them: dates and
// whole numbers (Date, Last-Modified), Content-Range, Content-Length, Retry-After and
// entity tags.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

// Any of the three forms HTTP allows; nullopt for anything else.
std::optional<std::chrono::system_clock::time_point> ParseHttpDate(std::string_view value);
// Digits only, no sign; nullopt for anything else or a number too large.
std::optional<long long> ParseHttpNumber(std::string_view text);

struct ContentRange {
    bool bSatisfied = true; // false for "bytes */LENGTH" (a 416's answer)
    std::uint64_t nFirst = 0;
    std::uint64_t nLast = 0;
    std::optional<std::uint64_t> nLength; // "*": unknown
};
std::optional<ContentRange> ParseContentRange(std::string_view value);
// A Content-Length value: digits only.
std::optional<std::uint64_t> ParseContentLength(std::string_view value);

// A Retry-After value, seconds or an HTTP date, as a wait from now; nullopt when the
// value is neither. A date in the past is a wait of 0.
std::optional<std::chrono::milliseconds> ParseRetryAfter(std::string_view value,
                                                         std::chrono::system_clock::time_point now);

// An ETag value: [W/]"opaque", the opaque part of visible characters other than '"'
// (and bytes 0x80-0xFF). nullopt for anything else.
struct EntityTag {
    bool bWeak = false;
    std::string_view opaque; // between the quotes, within the parsed value
};
std::optional<EntityTag> ParseEntityTag(std::string_view value);
