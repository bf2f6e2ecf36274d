// The rate option's parser.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

#include "ResolveOptions.h"

namespace {

struct RateRow {
    const char* text;
    std::optional<std::uint64_t> bytes;
};

const RateRow kRates[] = {
    {"500", 500},           {"500K", 500 * 1024},     {"2m", 2 * 1024 * 1024}, {"1.5K", 1536},
    {"0.5", std::nullopt},  {"0", std::nullopt},      {"", std::nullopt},      {"K", std::nullopt},
    {".5K", std::nullopt},  {"5G", std::nullopt},     {"-1", std::nullopt},    {"1e3", std::nullopt},
    {"2000000000000000", std::nullopt},
};

TEST(ParseRate, TakesBytesKAndMAndNothingElse)
{
    for (const RateRow& row : kRates)
        EXPECT_EQ(ParseRate(row.text), row.bytes) << row.text;
}

} // namespace
