/*
 * Turns byte counts, durations and rates into short texts for a progress display. FormatBytes is
 * the base that amounts and rates are built on, while the percentage and the bar work from done
 * and total directly. An empty optional stands for a value not known yet, and each function that
 * takes one has its own text for that case. No state is kept between calls.
 */
#include "Formats.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

namespace progress {

std::string FormatBytes(std::uint64_t nBytes)
{
    static constexpr const char* kUnits[] = {"KiB", "MiB", "GiB", "TiB"};
    if (nBytes < 1024)
        return std::to_string(nBytes) + " B";
    // The value is in KiB from here on, which is why the units start there. 1572864 bytes give
    // 1536, then 1.5 with nUnit 1: "1.5 MiB". At the last unit the division stops, so larger
    // counts stay in TiB.
    double dValue = static_cast<double>(nBytes) / 1024;
    size_t nUnit = 0;
    while (dValue >= 1024 && nUnit + 1 < std::size(kUnits)) {
        dValue /= 1024;
        ++nUnit;
    }
    char text[32];
    std::snprintf(text, sizeof text, dValue < 100 ? "%.1f %s" : "%.0f %s", dValue, kUnits[nUnit]);
    return text;
}

std::string FormatDuration(std::chrono::seconds duration)
{
    const long long n = duration.count();
    // A negative duration gets the dashes too; the longest one shown is 359999 seconds,
    // "99:59:59".
    if (n < 0 || n >= 100 * 3600)
        return "--:--";
    char text[32];
    if (n >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", n / 3600, n / 60 % 60, n % 60);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", n / 60, n % 60);
    return text;
}

std::string FormatAmount(std::uint64_t nDone, std::optional<std::uint64_t> nTotal)
{
    return nTotal ? FormatBytes(nDone) + "/" + FormatBytes(*nTotal) : FormatBytes(nDone);
}

std::string FormatRate(std::optional<double> rate)
{
    return rate ? FormatBytes(static_cast<std::uint64_t>(*rate)) + "/s" : std::string();
}

std::string FormatPercent(std::uint64_t nDone, std::optional<std::uint64_t> nTotal)
{
    if (!nTotal)
        return "    ";
    // An empty file counts as complete, which also keeps the division away from zero.
    const int nPercent = *nTotal == 0 || nDone >= *nTotal
        ? 100
        : static_cast<int>(static_cast<double>(nDone) * 100.0 / static_cast<double>(*nTotal));
    char text[16];
    // For huge sizes the conversion to double can round an unfinished download up to 100, so the
    // cap compares the integers again.
    std::snprintf(text, sizeof text, "%3d%%", nPercent > 99 && nDone < *nTotal ? 99 : nPercent);
    return text;
}

std::string FormatBar(std::uint64_t nDone, std::optional<std::uint64_t> nTotal, int nWidth)
{
    std::string bar = "[";
    // nWidth must be at least 2, for the brackets. A width of 20 leaves 18 inside, and 50 of 200
    // bytes fill 4.5 of them, cut to 4.
    const int nInside = nWidth - 2;
    int nFull = 0;
    if (nTotal && *nTotal > 0)
        nFull = static_cast<int>(static_cast<double>(std::min(nDone, *nTotal)) * nInside / static_cast<double>(*nTotal));
    else if (nTotal)
        nFull = nInside;
    bar.append(static_cast<size_t>(nFull), '#');
    bar.append(static_cast<size_t>(nInside - nFull), nTotal ? '.' : ' ');
    return bar + "]";
}

} // namespace progress
