// Dates and whole numbers as HTTP writes them (Date, Last-Modified, Retry-After).
#pragma once

#include <chrono>
#include <optional>
#include <string_view>

// Any of the three forms HTTP allows; nullopt for anything else.
std::optional<std::chrono::system_clock::time_point> ParseHttpDate(std::string_view value);
// Digits only, no sign; nullopt for anything else or a number too large.
std::optional<long long> ParseHttpNumber(std::string_view text);
