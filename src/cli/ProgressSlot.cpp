/*
 * Passes a download's counters from the observer calls to the display through atomics, without a
 * lock. Sample turns them into one view and alone touches the sample queue, from which it works
 * out the rate and the time left. A retry or a restart from zero empties that queue, so a rate
 * never spans two attempts.
 */
#include "ProgressSlot.h"

namespace {

// The rate is measured over this much of the recent past: long enough to be steady,
// short enough to follow a change.
constexpr auto kRateWindow = std::chrono::seconds(5);
constexpr auto kShortestMeasure = std::chrono::milliseconds(500);

} // namespace

void CProgressSlot::OnResponse(std::uint64_t nDone, std::optional<std::uint64_t> nTotal)
{
    m_nTotal = nTotal.value_or(kUnknown);
    m_nDone = nDone;
    m_bContinues = nDone > 0;
    m_nRetry = 0;
}

void CProgressSlot::OnProgress(std::uint64_t nDone)
{
    m_nDone.store(nDone, std::memory_order_relaxed);
}

void CProgressSlot::OnRetry(unsigned nRetry, std::chrono::milliseconds wait)
{
    // The moment is stored before the number: Sample reads them the other way round, so a number
    // above zero never comes with a moment not yet set.
    m_retryAt = (Clock::now() + wait).time_since_epoch().count();
    m_nRetry = nRetry;
}

void CProgressSlot::OnConnections(unsigned nOpen)
{
    m_nConnections.store(nOpen, std::memory_order_relaxed);
}

CSlotView CProgressSlot::Sample(Clock::time_point now)
{
    CSlotView view;
    view.strName = m_strName;
    view.nDone = m_nDone.load(std::memory_order_relaxed);
    view.nConnections = m_nConnections.load(std::memory_order_relaxed);
    if (const std::uint64_t nTotal = m_nTotal; nTotal != kUnknown)
        view.nTotal = nTotal;
    view.nRetry = m_nRetry;
    if (view.nRetry > 0) {
        const auto retryAt = Clock::time_point(Clock::duration(m_retryAt.load()));
        view.retryIn = std::chrono::ceil<std::chrono::seconds>(retryAt > now ? retryAt - now : Clock::duration::zero());
        m_samples.clear(); // the rate starts afresh with the next response
        return view;
    }

    // A restart from zero drops the old samples.
    if (!m_samples.empty() && m_samples.back().second > view.nDone)
        m_samples.clear();
    m_samples.emplace_back(now, view.nDone);
    // The front goes only once the sample after it is 5 s old, so the span still covers the
    // window: with samples at 0, 2 and 5.5 s, at 7 s only the first is dropped.
    while (m_samples.size() > 2 && now - m_samples[1].first >= kRateWindow)
        m_samples.pop_front();
    const auto span = now - m_samples.front().first;
    if (span >= kShortestMeasure) {
        const double dSeconds = std::chrono::duration<double>(span).count();
        view.rate = static_cast<double>(view.nDone - m_samples.front().second) / dSeconds;
        if (view.nTotal && *view.rate > 0 && *view.nTotal >= view.nDone) {
            const double dLeft = static_cast<double>(*view.nTotal - view.nDone) / *view.rate;
            // The bound keeps the cast in range; adding 0.999 rounds up, so 2.5 s left shows as 3.
            if (dLeft < 1e7)
                view.left = std::chrono::seconds(static_cast<long long>(dLeft + 0.999));
        }
    }
    return view;
}
