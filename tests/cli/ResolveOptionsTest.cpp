// The command line's options: the rate parser, the download options' bounds and the
// options that shape every request.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ResolveOptions.h"
#include "TempFiles.h"
#include "framework/CookieJar.h"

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

// Runs the parser on the arguments; the exit and what it wrote on stderr.
std::pair<std::optional<int>, std::string> Parse(std::vector<std::string> args, CResolveOptions& options)
{
    args.insert(args.begin(), "quarn-resolve");
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    testing::internal::CaptureStderr();
    const std::optional<int> exit = ParseResolveOptions(static_cast<int>(argv.size()), argv.data(), options);
    return {exit, testing::internal::GetCapturedStderr()};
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

const char kCookieFile[] = "# Netscape HTTP Cookie File\n\n"
                           ".example.test\tTRUE\t/\tFALSE\t0\tsid\tabc\n"
                           "#HttpOnly_example.test\tFALSE\t/\tTRUE\t0\tkey\tv\n";

struct RequestRow {
    std::vector<std::string> args; // "{cookies}" stands for a file holding cookieFile
    const char* cookieFile;
    std::optional<int> exit;
    std::optional<std::optional<std::string>> proxy; // set: the proxy the run must have
    std::vector<std::string> headers;
    std::size_t nCookies;
    const char* problem; // part of the usage error
};

const RequestRow kRequests[] = {
    {{"x"}, nullptr, std::nullopt, std::optional<std::string>(), {}, 0, ""},
    {{"--proxy", "http://u:p@proxy.test:3128", "x"}, nullptr, std::nullopt,
     std::optional<std::string>("http://u:p@proxy.test:3128"), {}, 0, ""},
    {{"--proxy", "proxy.test", "x"}, nullptr, std::nullopt, std::optional<std::string>("proxy.test"), {}, 0, ""},
    // An empty value is the value, not a reason to take the next word.
    {{"--proxy", "", "--json", "x"}, nullptr, std::nullopt, std::optional<std::string>(""), {}, 0, ""},
    {{"--proxy=", "x"}, nullptr, std::nullopt, std::optional<std::string>(""), {}, 0, ""},
    {{"--proxy", "socks5://proxy.test:1080", "x"}, nullptr, kExitUsage, std::nullopt, {}, 0, "http"},
    {{"--proxy", "http://u:secret@proxy.test:70000", "x"}, nullptr, kExitUsage, std::nullopt, {}, 0, "--proxy"},
    {{"--header", "X-A: 1", "--header=User-Agent: Me/2", "--referer", "http://p.test/", "x"}, nullptr, std::nullopt,
     std::nullopt, {"X-A: 1", "User-Agent: Me/2", "Referer: http://p.test/"}, 0, ""},
    {{"--header", "range: bytes=0-", "x"}, nullptr, kExitUsage, std::nullopt, {}, 0, "range"},
    {{"--header", "Host: other.test", "x"}, nullptr, kExitUsage, std::nullopt, {}, 0, "Host"},
    {{"--header", "X-A 1", "x"}, nullptr, kExitUsage, std::nullopt, {}, 0, "X-A 1"},
    {{"--header", "X-A:", "x"}, nullptr, kExitUsage, std::nullopt, {}, 0, "--header"},
    {{"--header", "X-A: 1\r\nHost: evil", "x"}, nullptr, kExitUsage, std::nullopt, {}, 0, "--header"},
    {{"--referer", "http://p.test/\nX: y", "x"}, nullptr, kExitUsage, std::nullopt, {}, 0, "--referer"},
    {{"--cookies", "{cookies}", "x"}, kCookieFile, std::nullopt, std::nullopt, {}, 2, ""},
    {{"--cookies", "{cookies}", "x"}, "# c\nexample.test\tTRUE\t/\tFALSE\tsoon\ta\tb\n", kExitUsage, std::nullopt, {}, 0,
     "2"},
    {{"--cookies", "{cookies}", "x"}, "example.test\tMAYBE\t/\tFALSE\t0\ta\tb\n", kExitUsage, std::nullopt, {}, 0, "1"},
    {{"--cookies", "{missing}", "x"}, nullptr, kExitUsage, std::nullopt, {}, 0, "missing.txt"},
};

TEST(ParseResolveOptions, RequestOptionsAreCheckedAndKept)
{
    const quarntest::TempDir dir;
    for (const RequestRow& row : kRequests) {
        std::vector<std::string> args = row.args;
        for (std::string& arg : args) {
            if (arg == "{cookies}")
                arg = dir.Write("cookies.txt", row.cookieFile).string();
            else if (arg == "{missing}")
                arg = (dir.Path() / "missing.txt").string();
        }
        CResolveOptions options;
        const auto [exit, strError] = Parse(args, options);
        const std::string strArgs = testing::PrintToString(row.args);
        EXPECT_EQ(exit, row.exit) << strArgs << ": " << strError;
        EXPECT_NE(strError.find(row.problem), std::string::npos) << strArgs << ": " << strError;
        // Credentials in a proxy URL never reach a message.
        EXPECT_EQ(strError.find("secret"), std::string::npos) << strArgs << ": " << strError;
        if (row.exit)
            continue;
        if (row.proxy) {
            EXPECT_EQ(options.m_net.strProxy, *row.proxy) << strArgs;
        }
        std::vector<std::string> headers = options.m_net.headers;
        std::vector<std::string> wanted = row.headers;
        std::sort(headers.begin(), headers.end());
        std::sort(wanted.begin(), wanted.end());
        EXPECT_EQ(headers, wanted) << strArgs;
        EXPECT_EQ(options.m_net.pCookies ? options.m_net.pCookies->Cookies().size() : 0u, row.nCookies) << strArgs;
    }
}

} // namespace
