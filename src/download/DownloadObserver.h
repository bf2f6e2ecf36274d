// What a download tells about its progress as it goes, for a progress display.
// Called on the download's own thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

class CDownloadObserver {
public:
    virtual ~CDownloadObserver() = default;
    // A response began: nDone bytes are on disk, nTotal is the whole file when known.
    virtual void OnResponse(std::uint64_t nDone, std::optional<std::uint64_t> nTotal) = 0;
    // nDone bytes are on disk.
    virtual void OnProgress(std::uint64_t nDone) = 0;
    // Waiting before retry number nRetry.
    virtual void OnRetry(unsigned nRetry, std::chrono::milliseconds wait) = 0;
    // nOpen connections now fetch the file's bytes (more than one: a segmented download).
    virtual void OnConnections(unsigned nOpen) { (void)nOpen; }
};
