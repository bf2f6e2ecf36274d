// Runs another program for a test: arguments as given (no shell), standard input fed from a
// string, standard output and error captured. A guard ends a program that does not finish,
// so that a hang fails the test instead of stalling the run.
#pragma once

#include <chrono>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace quarntest {

struct ProcessResult {
    int nExitStatus = -1; // valid when bExited
    bool bExited = false;
    int nSignal = 0;      // the signal that ended it, when not bExited
    bool bKilledByGuard = false;
    std::string strOut;
    std::string strErr;
};

struct ProcessOptions {
    std::string strInput;
    std::vector<std::pair<std::string, std::string>> env; // added to (or replacing in) ours
    std::chrono::seconds guard{120};
};

ProcessResult RunProcess(const std::vector<std::string>& argv, const ProcessOptions& options = {});

} // namespace quarntest
