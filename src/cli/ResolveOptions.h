// The command line of quarn-resolve.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "framework/NetOptions.h"
#include "framework/Types.h"

enum class ProgressMode { Auto, Bar, Lines, None };

struct CDownloadOptions {
    std::string m_strOutputDir;    // empty: the current directory
    bool m_bForce = false;
    unsigned m_nRetries = 5;
    unsigned m_nStallSeconds = 60; // no byte for this long ends an attempt
    std::uint64_t m_nBytesPerSecond = 0; // 0: no limit
    unsigned m_nConnections = 1;   // for one file, when its server allows ranges
    ProgressMode m_progress = ProgressMode::Auto;
};

struct CResolveOptions {
    std::string m_strMediaHost;
    std::optional<UINT> m_nCodePage;      // unset: the locale's
    bool m_bJson = false;
    unsigned m_nJobs = 1;
    std::vector<std::string> m_urls;      // "-" stands for the lines of standard input
    // --proxy, --header and --cookies, and --referer as a header line, for every request.
    CNetOptions m_net;
    bool m_bDownload = false;
    CDownloadOptions m_download;          // with m_bDownload
};

constexpr int kExitAllFound = 0;
constexpr int kExitSomeMissing = 1;
constexpr int kExitSomeFailed = 2;
constexpr int kExitUsage = 64;
constexpr int kExitInterrupted = 130;

// Parses argv into options. Returns std::nullopt to go on, or the exit status to end
// with at once (help and version: 0; usage errors: 64, after a message on stderr).
std::optional<int> ParseResolveOptions(int argc, char** argv, CResolveOptions& options);

// A rate such as "500K" or "2M" (K and M count 1024 and 1024 * 1024, decimals allowed)
// in bytes per second; nullopt for anything else and for zero.
std::optional<std::uint64_t> ParseRate(const std::string& text);
