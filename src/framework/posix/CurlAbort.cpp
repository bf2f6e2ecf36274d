/*
 * Sets a flag and wakes the transfers in a mutex-guarded list.
 */
#include "CurlAbort.h"

#include <algorithm>

namespace afxnet::curl {

void CAbortSignal::Abort() noexcept
{
    // Set before the list is walked, so a transfer that registers too late to be woken can still
    // see the flag.
    m_bAborted = true;
    std::lock_guard lock(m_mutex);
    for (CURLM* pMulti : m_waiting)
        curl_multi_wakeup(pMulti); // safe from any thread
}

void CAbortSignal::Register(CURLM* pMulti)
{
    std::lock_guard lock(m_mutex);
    m_waiting.push_back(pMulti);
}

void CAbortSignal::Unregister(CURLM* pMulti) noexcept
{
    std::lock_guard lock(m_mutex);
    m_waiting.erase(std::remove(m_waiting.begin(), m_waiting.end(), pMulti), m_waiting.end());
}

} // namespace afxnet::curl
