// The command line's options: the rate parser and the download options' bounds.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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

struct ConnectionsRow {
    std::vector<std::string> args;
    std::optional<int> exit; // nullopt: the run goes on
    unsigned nConnections;
    const char* problem; // part of the usage error
};

const ConnectionsRow kConnections[] = {
    {{"--download"}, std::nullopt, 1, ""},
    {{"--download", "--connections", "1"}, std::nullopt, 1, ""},
    {{"--download", "--connections", "16"}, std::nullopt, 16, ""},
    {{"--download", "--connections=4", "--jobs", "3"}, std::nullopt, 4, ""},
    {{"--download", "--connections", "0"}, kExitUsage, 1, "--connections"},
    {{"--download", "--connections", "17"}, kExitUsage, 1, "--connections"},
    {{"--download", "--connections", "-1"}, kExitUsage, 1, "--connections"},
    {{"--download", "--connections"}, kExitUsage, 1, "--connections"},
    {{"--connections", "4"}, kExitUsage, 1, "--download"},
};

TEST(ParseResolveOptions, ConnectionsAreOneToSixteenAndNeedDownload)
{
    for (const ConnectionsRow& row : kConnections) {
        std::vector<std::string> args{"quarn-resolve"};
        args.insert(args.end(), row.args.begin(), row.args.end());
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(arg.data());
        CResolveOptions options;
        testing::internal::CaptureStderr();
        const std::optional<int> exit = ParseResolveOptions(static_cast<int>(argv.size()), argv.data(), options);
        const std::string strError = testing::internal::GetCapturedStderr();
        const std::string strArgs = testing::PrintToString(row.args);
        EXPECT_EQ(exit, row.exit) << strArgs << ": " << strError;
        EXPECT_NE(strError.find(row.problem), std::string::npos) << strArgs << ": " << strError;
        if (!row.exit) {
            EXPECT_EQ(options.m_download.m_nConnections, row.nConnections) << strArgs;
        }
    }
}

} // namespace
