/*
 * Owns the WinINet handles behind a session or a request and ends waits that take too long. A
 * request's m_lock guards its handles, the count of calls under way and the expiry flag, while the
 * calls themselves run outside it so that the watchdog can get in. StartClock starts that
 * watchdog, which marks the request expired at the deadline. RunBounded adds a thread for the call
 * and leaves it behind when the deadline or an abort comes first.
 */
#include "WinInetHandles.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <utility>

namespace afxnet::wininet {

namespace {

constexpr std::chrono::milliseconds kAbortSlice(100);

} // namespace

CSession::~CSession()
{
    if (const ::HINTERNET hInternet = m_hInternet.exchange(nullptr))
        ::InternetCloseHandle(hInternet);
}

void CSession::Abort() noexcept
{
    // WinINet has no other way: closing the session ends its requests' blocking calls
    // (Windows at once; Wine once the call's own wait ends).
    if (const ::HINTERNET hInternet = m_hInternet.exchange(nullptr))
        ::InternetCloseHandle(hInternet);
}

CRequest::~CRequest()
{
    // The watchdog uses this object's members, so it has to end before they go.
    StopClock();
    CloseHandles();
}

void CRequest::StartClock(Clock::time_point deadline)
{
    m_deadline = deadline;
    m_watch = CWorkerThread([this, deadline] { Watch(deadline); });
}

DWORD CRequest::RunBounded(const std::function<DWORD(::HINTERNET)>& call, const CSession& session)
{
    if (!m_deadline)
        return Run(call);
    // Shared with the call's thread, which may outlive this request.
    struct Outcome {
        CCriticalSection lock;
        CConditionVariable done;
        bool bDone = false;
        DWORD dwError = 0;
    };
    const auto pOutcome = std::make_shared<Outcome>();
    const Clock::time_point deadline = *m_deadline;
    return Run([&](::HINTERNET hRequest) -> DWORD {
        // The pointer and the function are captured by copy, so both last until the call ends,
        // even when RunBounded has long returned.
        CWorkerThread worker([pOutcome, call, hRequest] {
            const DWORD dwError = call(hRequest);
            const std::lock_guard<CCriticalSection> guard(pOutcome->lock);
            pOutcome->dwError = dwError;
            pOutcome->bDone = true;
            pOutcome->done.NotifyAll();
        });
        std::unique_lock<CCriticalSection> lock(pOutcome->lock);
        // Looks at the session between slices: an abort has no other way to say so.
        while (!pOutcome->bDone && session.Internet() != nullptr && Clock::now() < deadline) {
            // Rounded up, so that 0.4 ms left waits 1 ms. The clamp covers a deadline that passes
            // just after the loop's test, and cuts 5 s left to a slice of 100 ms.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
            pOutcome->done.WaitFor(lock, std::clamp(left, std::chrono::milliseconds(1), kAbortSlice));
        }
        if (pOutcome->bDone) {
            lock.unlock();
            worker.Join();
            return pOutcome->dwError;
        }
        lock.unlock();
        worker.Detach(); // WinINet's call ends by itself; nothing waits for it
        return session.Internet() == nullptr ? ERROR_INTERNET_OPERATION_CANCELLED : ERROR_INTERNET_TIMEOUT;
    });
}

void CRequest::Watch(Clock::time_point deadline)
{
    std::unique_lock<CCriticalSection> lock(m_lock);
    for (;;) {
        // StopClock sets the flag under the same lock, and WaitFor queues this thread before
        // releasing it, so a stop cannot slip in between this test and the wait.
        if (m_bStopWatch)
            return;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left <= std::chrono::milliseconds::zero())
            break;
        m_wake.WaitFor(lock, left);
    }
    m_bExpired = true;
    // Only a call under way needs its handle closed; any later one sees the expiry
    // first, and the owner closes the handles.
    if (m_nInCall > 0) {
        for (::HINTERNET* pHandle : {&m_hRequest, &m_hConnect}) {
            if (*pHandle != nullptr)
                ::InternetCloseHandle(*pHandle);
            *pHandle = nullptr;
        }
    }
}

void CRequest::StopClock() noexcept
{
    {
        const std::lock_guard<CCriticalSection> guard(m_lock);
        m_bStopWatch = true;
        m_wake.NotifyAll();
    }
    // Joined outside the lock, which Watch needs in order to see the flag and return.
    if (m_watch.Joinable())
        m_watch.Join();
}

void CRequest::Adopt(::HINTERNET hConnect, ::HINTERNET hRequest)
{
    CloseHandles();
    const std::lock_guard<CCriticalSection> guard(m_lock);
    m_hConnect = hConnect;
    m_hRequest = hRequest;
}

void CRequest::CloseHandles() noexcept
{
    ::HINTERNET hConnect = nullptr;
    ::HINTERNET hRequest = nullptr;
    {
        // Handles that the watchdog has closed are already null here, so none is closed twice.
        const std::lock_guard<CCriticalSection> guard(m_lock);
        hConnect = std::exchange(m_hConnect, nullptr);
        hRequest = std::exchange(m_hRequest, nullptr);
    }
    if (hRequest != nullptr)
        ::InternetCloseHandle(hRequest);
    if (hConnect != nullptr)
        ::InternetCloseHandle(hConnect);
}

CSession* AsSession(afxnet::HINTERNET h) noexcept
{
    // The type is checked before the downcast, so a request's handle gives null, as a null one
    // does.
    auto* pHandle = static_cast<CNetHandle*>(h);
    return pHandle != nullptr && pHandle->m_type == CNetHandle::Type::Session ? static_cast<CSession*>(pHandle)
                                                                               : nullptr;
}

CRequest* AsRequest(afxnet::HINTERNET h) noexcept
{
    auto* pHandle = static_cast<CNetHandle*>(h);
    return pHandle != nullptr && pHandle->m_type == CNetHandle::Type::Request ? static_cast<CRequest*>(pHandle)
                                                                               : nullptr;
}

} // namespace afxnet::wininet
