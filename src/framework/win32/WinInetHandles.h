// What an HINTERNET of this backend points at: a session (WinINet's session handle and
// the limits its requests get) or a request (the WinINet handles of one request, which a
// watchdog closes when a page's time is up).
#pragma once

#include <windows.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "framework/InternetApi.h"
#include "framework/InternetTimeouts.h"
#include "framework/NetOptions.h"
#include "framework/Threads.h"
#include "WinInetProxy.h"

// After the framework's headers, whose names WinINet's macros would otherwise replace.
#include <wininet.h>

namespace afxnet::wininet {

using Clock = std::chrono::steady_clock;

class CNetHandle {
public:
    enum class Type { Session, Request };
    explicit CNetHandle(Type type) : m_type(type) {}
    CNetHandle(const CNetHandle&) = delete;
    CNetHandle& operator=(const CNetHandle&) = delete;
    virtual ~CNetHandle() = default;
    const Type m_type;
};

class CSession final : public CNetHandle {
public:
    explicit CSession(::HINTERNET hInternet) : CNetHandle(Type::Session), m_hInternet(hInternet) {}
    ~CSession() override;
    // Null once aborted.
    ::HINTERNET Internet() const noexcept { return m_hInternet.load(); }
    // Closes WinINet's session, which ends what its requests wait for; from any thread.
    void Abort() noexcept;

    CTimeouts m_timeouts; // every request's connect and stall limits, a page's total
    CNetOptions m_options;
    CProxySetting m_proxy;
    // The system's proxy list, to name the proxy a request goes through.
    std::string m_systemProxies;

    // Why the latest OpenUrl failed, when the fault was the proxy's; asked on the thread
    // that called it.
    ProxyFault m_lastProxyFault;

private:
    std::atomic<::HINTERNET> m_hInternet;
};

class CRequest final : public CNetHandle {
public:
    explicit CRequest(bool bPage) : CNetHandle(Type::Request), m_bPage(bPage) {}
    ~CRequest() override;

    // From now on the request's handles are closed at the deadline, and its calls fail
    // with ERROR_INTERNET_TIMEOUT.
    void StartClock(Clock::time_point deadline);
    // The handles of the request's next hop, replacing (and closing) those of the last.
    void Adopt(::HINTERNET hConnect, ::HINTERNET hRequest);
    void CloseHandles() noexcept;

    // Runs call(hRequest) unless the time is up: ERROR_INTERNET_TIMEOUT then, and for a
    // call that failed because the watchdog closed the handle under it.
    template <typename Call>
    DWORD Run(Call call)
    {
        ::HINTERNET hRequest = nullptr;
        {
            const std::lock_guard<CCriticalSection> guard(m_lock);
            if (m_bExpired)
                return ERROR_INTERNET_TIMEOUT;
            hRequest = m_hRequest;
            ++m_nInCall;
        }
        const DWORD dwError = call(hRequest);
        const std::lock_guard<CCriticalSection> guard(m_lock);
        --m_nInCall;
        return dwError != 0 && m_bExpired ? static_cast<DWORD>(ERROR_INTERNET_TIMEOUT) : dwError;
    }

    // As Run, for a call that may wait long (sending, and waiting for the answer's head):
    // with a deadline, on a thread of its own, so that the deadline, or the session's
    // abort, ends the wait even where closing the handle does not end the call (Wine);
    // such a call is left to end by itself, so it must hold nothing of its caller's.
    DWORD RunBounded(const std::function<DWORD(::HINTERNET)>& call, const CSession& session);

    const bool m_bPage; // read as the data arrives, within the page's total time
    std::unique_ptr<char[]> m_pView; // the bytes a page's reader splits in place
    DWORD m_nViewSize = 0;
    std::optional<CProxyAddress> m_proxy; // the proxy of the latest hop, if it went through one

private:
    void Watch(Clock::time_point deadline);
    void StopClock() noexcept;

    std::optional<Clock::time_point> m_deadline;
    CCriticalSection m_lock;
    ::HINTERNET m_hConnect = nullptr;
    ::HINTERNET m_hRequest = nullptr;
    int m_nInCall = 0;
    bool m_bExpired = false;
    bool m_bStopWatch = false;
    CConditionVariable m_wake;
    CWorkerThread m_watch;
};

CSession* AsSession(afxnet::HINTERNET h) noexcept;
CRequest* AsRequest(afxnet::HINTERNET h) noexcept;

} // namespace afxnet::wininet
