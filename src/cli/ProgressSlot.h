// One download as the progress display sees it: updated by the download's thread
// through CDownloadObserver, read by the display's thread, which also keeps the recent
// samples that the rate and the time left come from.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <utility>

#include "download/DownloadObserver.h"
#include "framework/CString.h"

// What one line of the display shows.
struct CSlotView {
    CString strName;
    std::uint64_t nDone = 0;
    std::optional<std::uint64_t> nTotal;
    std::optional<double> rate;              // bytes per second, once measurable
    std::optional<std::chrono::seconds> left; // time left, when total and rate are known
    unsigned nRetry = 0;                      // > 0: waiting before that retry
    unsigned nConnections = 0;                // open now; more than one: a segmented download
    std::optional<std::chrono::seconds> retryIn;
};

class CProgressSlot : public CDownloadObserver {
public:
    using Clock = std::chrono::steady_clock;

    explicit CProgressSlot(CString strName) : m_strName(std::move(strName)) {}

    void OnResponse(std::uint64_t nDone, std::optional<std::uint64_t> nTotal) override;
    void OnProgress(std::uint64_t nDone) override;
    void OnRetry(unsigned nRetry, std::chrono::milliseconds wait) override;
    void OnConnections(unsigned nOpen) override;

    const CString& Name() const noexcept { return m_strName; }
    // Whether the last answer continued bytes already in the part; any thread.
    bool Continues() const noexcept { return m_bContinues; }

    // The display's thread only: takes a sample at now and describes the slot.
    CSlotView Sample(Clock::time_point now);

private:
    static constexpr std::uint64_t kUnknown = ~std::uint64_t(0);

    const CString m_strName;
    std::atomic<std::uint64_t> m_nDone{0};
    std::atomic<std::uint64_t> m_nTotal{kUnknown};
    std::atomic<unsigned> m_nRetry{0};
    std::atomic<unsigned> m_nConnections{0};
    std::atomic<bool> m_bContinues{false};
    std::atomic<Clock::rep> m_retryAt{0}; // steady clock ticks

    std::deque<std::pair<Clock::time_point, std::uint64_t>> m_samples; // the last few seconds
};
