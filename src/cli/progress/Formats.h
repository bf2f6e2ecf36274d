// The values a progress line shows, each as text: sizes, times, rates, percentages and
// the bar itself.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace progress {

// "1023 B", "1.5 KiB", "200 MiB": binary units, three significant digits at most.
std::string FormatBytes(std::uint64_t nBytes);
// "0:05", "12:34", "1:02:03"; "--:--" for 100 hours and more.
std::string FormatDuration(std::chrono::seconds duration);
// "done/total", or "done" while the total is unknown.
std::string FormatAmount(std::uint64_t nDone, std::optional<std::uint64_t> nTotal);
// "3.2 MiB/s"; empty until a rate is known.
std::string FormatRate(std::optional<double> rate);
// " 44%", four columns; 99% at most until the last byte is in; blank while the total
// is unknown.
std::string FormatPercent(std::uint64_t nDone, std::optional<std::uint64_t> nTotal);
// "[####......]", nWidth columns with the brackets; blank inside while the total is
// unknown.
std::string FormatBar(std::uint64_t nDone, std::optional<std::uint64_t> nTotal, int nWidth);

} // namespace progress
