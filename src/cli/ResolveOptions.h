// The command line of quarn-resolve.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "framework/Types.h"

struct CResolveOptions {
    std::string m_strMediaHost;
    std::optional<UINT> m_nCodePage;      // unset: the locale's
    bool m_bJson = false;
    unsigned m_nJobs = 1;
    std::vector<std::string> m_urls;      // "-" stands for the lines of standard input
};

constexpr int kExitAllFound = 0;
constexpr int kExitSomeMissing = 1;
constexpr int kExitSomeFailed = 2;
constexpr int kExitUsage = 64;

// Parses argv into options. Returns std::nullopt to go on, or the exit status to end
// with at once (help and version: 0; usage errors: 64, after a message on stderr).
std::optional<int> ParseResolveOptions(int argc, char** argv, CResolveOptions& options);
