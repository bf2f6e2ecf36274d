// Stopping a session's requests from another thread: a flag that every pump looks at,
// and a wake-up for the transfers that wait on their sockets meanwhile.
#pragma once

#include <atomic>
#include <mutex>
#include <vector>

#include <curl/curl.h>

namespace afxnet::curl {

class CAbortSignal {
public:
    // Sets the flag and wakes every transfer registered now. Any thread.
    void Abort() noexcept;
    bool IsAborted() const noexcept { return m_bAborted.load(); }

    // A request's transfer, woken by Abort while registered.
    void Register(CURLM* pMulti);
    void Unregister(CURLM* pMulti) noexcept;

private:
    std::atomic<bool> m_bAborted{false};
    std::mutex m_mutex;
    std::vector<CURLM*> m_waiting; // guarded by m_mutex
};

} // namespace afxnet::curl
