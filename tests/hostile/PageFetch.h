// Runs the page reader the way the Read URL command does and records what came of it:
// the lines read before the end or the failure, and the failure itself.
#pragma once

#include <cstddef>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "framework/Types.h"

namespace quarntest {

struct FetchOutcome {
    enum class Failed { Nothing, AtOpen, AtReadLine };
    std::vector<std::string> lines;
    Failed failed = Failed::Nothing;
    std::optional<DWORD> internetError;
    std::optional<int> fileCause;
    long lOsError = 0;
    std::string strMessage; // the description an error box would show, in UTF-8
    bool bEnded = false;    // ReadLine returned FALSE

    bool Raised() const { return failed != Failed::Nothing; }
};

// Opens strUrl with a fresh CPageReader and reads at most nMaxLines lines (the bound keeps
// a misbehaving source from looping the test). The reader is gone when this returns.
FetchOutcome FetchPage(const std::string& strUrl, std::size_t nMaxLines = 10000);

// The lines, then the media link for them with the default scanner, if any.
std::optional<std::string> MediaLinkOf(const std::vector<std::string>& lines);

std::ostream& operator<<(std::ostream& os, const FetchOutcome& outcome);

// True when got is a prefix of want (lines handed out before a failure stay handed out).
bool IsPrefix(const std::vector<std::string>& got, const std::vector<std::string>& want);

} // namespace quarntest
