// Idle connections and looked-up names kept between requests. libcurl's shared
// connection cache is not safe while transfers run on several threads at once (a known
// libcurl bug, "A shared connection cache is not thread-safe"), so every thread gets a
// cache of its own; the locks still cover a request closed on another thread than the
// one that opened it.
#pragma once

#include <memory>
#include <mutex>

#include <curl/curl.h>

namespace afxnet::curl {

class CConnectionCache {
public:
    CConnectionCache() = default;
    CConnectionCache(const CConnectionCache&) = delete;
    CConnectionCache& operator=(const CConnectionCache&) = delete;
    ~CConnectionCache(); // closes the idle connections

    // This thread's cache, or nothing when libcurl could not make one (requests then
    // keep no connections).
    static std::shared_ptr<CConnectionCache> ForThisThread();

    CURLSH* Get() const noexcept { return m_pShare; }

private:
    static std::shared_ptr<CConnectionCache> Create();
    std::mutex& MutexFor(curl_lock_data data);
    static void Lock(CURL*, curl_lock_data data, curl_lock_access, void* pUser);
    static void Unlock(CURL*, curl_lock_data data, void* pUser);

    CURLSH* m_pShare = nullptr;
    std::mutex m_mutexes[CURL_LOCK_DATA_LAST]; // one per kind of data, as libcurl asks
};

} // namespace afxnet::curl
