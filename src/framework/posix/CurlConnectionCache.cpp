/*
 * Makes one libcurl share handle per thread, for looked-up names and connections, when the thread
 * first asks. libcurl calls back into Lock and Unlock, which find the cache through the user
 * pointer and take the mutex for that kind of data.
 */
#include "CurlConnectionCache.h"

#include <iterator>

namespace afxnet::curl {

CConnectionCache::~CConnectionCache()
{
    if (m_pShare != nullptr)
        curl_share_cleanup(m_pShare);
}

std::shared_ptr<CConnectionCache> CConnectionCache::ForThisThread()
{
    // Create runs once per thread; a failure is kept too, so that thread gets nullptr on every
    // later call.
    thread_local const std::shared_ptr<CConnectionCache> pCache = Create();
    return pCache;
}

std::shared_ptr<CConnectionCache> CConnectionCache::Create()
{
    auto pCache = std::make_shared<CConnectionCache>();
    CURLSH* pShare = curl_share_init();
    if (pShare == nullptr)
        return nullptr;
    // Owned from here on, so when an option below fails the destructor frees the handle.
    pCache->m_pShare = pShare;
    const bool bOk = curl_share_setopt(pShare, CURLSHOPT_LOCKFUNC, &Lock) == CURLSHE_OK
        && curl_share_setopt(pShare, CURLSHOPT_UNLOCKFUNC, &Unlock) == CURLSHE_OK
        && curl_share_setopt(pShare, CURLSHOPT_USERDATA, static_cast<void*>(pCache.get())) == CURLSHE_OK
        && curl_share_setopt(pShare, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS) == CURLSHE_OK
        && curl_share_setopt(pShare, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT) == CURLSHE_OK;
    return bOk ? pCache : nullptr;
}

std::mutex& CConnectionCache::MutexFor(curl_lock_data data)
{
    const auto nIndex = static_cast<size_t>(data);
    return m_mutexes[nIndex < std::size(m_mutexes) ? nIndex : 0];
}

void CConnectionCache::Lock(CURL*, curl_lock_data data, curl_lock_access, void* pUser)
{
    static_cast<CConnectionCache*>(pUser)->MutexFor(data).lock();
}

void CConnectionCache::Unlock(CURL*, curl_lock_data data, void* pUser)
{
    static_cast<CConnectionCache*>(pUser)->MutexFor(data).unlock();
}

} // namespace afxnet::curl
