#include "CurlTransfer.h"

#include "CurlErrors.h"
#include "framework/Exceptions.h"

namespace afxnet::curl {

namespace {

// Longest single wait, so that a time-out is noticed soon after it falls due.
constexpr int kMaxPollMs = 1000;

// Fails the transfer for good: later reads report the same error.
DWORD Fail(CNetRequest& request, DWORD dwError)
{
    request.m_bFinished = true;
    request.m_dwError = dwError;
    if (request.m_pEasy != nullptr) {
        curl_easy_setopt(request.m_pEasy, CURLOPT_FORBID_REUSE, 1L); // it may be mid-response
        curl_multi_remove_handle(request.m_pMulti, request.m_pEasy);
    }
    return dwError;
}

bool IsHeadCut(const CNetRequest& request)
{
    const bool bHttp = request.m_scheme == Scheme::Http || request.m_scheme == Scheme::Https;
    return bHttp && !request.m_bFinalHeaders && (request.m_bHttpHead || !request.m_bBodyBegun);
}

// One round of libcurl's work; false when the multi handle itself failed.
bool Perform(CNetRequest& request)
{
    int nRunning = 0;
    const CURLMcode mc = curl_multi_perform(request.m_pMulti, &nRunning);
    if (mc == CURLM_OUT_OF_MEMORY)
        AfxThrowMemoryException();
    if (mc != CURLM_OK)
        return false;
    int nQueued = 0;
    while (CURLMsg* pMessage = curl_multi_info_read(request.m_pMulti, &nQueued)) {
        if (pMessage->msg != CURLMSG_DONE)
            continue;
        request.m_curlResult = pMessage->data.result;
        DWORD dwError = ErrorFromCurl(request, pMessage->data.result);
        // libcurl calls a transfer whose connection closed inside the head a success;
        // an answer whose head never ended is a cut one.
        if (dwError == 0 && IsHeadCut(request))
            dwError = ERROR_INTERNET_CONNECTION_ABORTED;
        request.m_bFinished = true;
        request.m_dwError = dwError;
    }
    if (request.m_bOutOfMemory)
        AfxThrowMemoryException();
    return true;
}

// Time left before the next time-out: the total deadline, or the stall limit counted
// from the last progress once the request is out.
Clock::duration TimeLeft(const CNetRequest& request, Clock::time_point lastProgress, Clock::time_point now)
{
    auto remaining = request.m_deadline - now;
    if (request.m_bRequestSent) {
        const auto stallLeft = lastProgress + std::chrono::milliseconds(request.m_nStallMs) - now;
        if (stallLeft < remaining)
            remaining = stallLeft;
    }
    return remaining;
}

// Sleeps until the transfer's sockets have something or the wait is over; false when
// the multi handle failed.
bool Wait(CNetRequest& request, Clock::duration remaining)
{
    const auto nWaitMs = std::chrono::ceil<std::chrono::milliseconds>(remaining).count();
    const int nPollMs = nWaitMs < kMaxPollMs ? static_cast<int>(nWaitMs) : kMaxPollMs;
    const CURLMcode pc = curl_multi_poll(request.m_pMulti, nullptr, 0, nPollMs, nullptr);
    if (pc == CURLM_OUT_OF_MEMORY)
        AfxThrowMemoryException();
    return pc == CURLM_OK;
}

} // namespace

bool HasBody(const CNetRequest& request)
{
    return request.m_nStoredPos < request.m_nStoredEnd || request.m_nDestUsed > 0;
}

bool ResponseBegun(const CNetRequest& request)
{
    return request.m_bFinalHeaders || HasBody(request);
}

DWORD Pump(CNetRequest& request, bool (*bDone)(const CNetRequest&))
{
    Clock::time_point lastProgress = Clock::now();
    std::uint64_t nSeenProgress = request.m_nProgress;
    while (!request.m_bFinished && !bDone(request)) {
        if (request.m_pAbort != nullptr && request.m_pAbort->IsAborted())
            return Fail(request, ERROR_INTERNET_OPERATION_CANCELLED);
        if (!Perform(request))
            return Fail(request, ERROR_INTERNET_INTERNAL_ERROR);
        if (request.m_bFinished || bDone(request))
            break;

        const Clock::time_point now = Clock::now();
        if (request.m_nProgress != nSeenProgress) {
            nSeenProgress = request.m_nProgress;
            lastProgress = now;
        }
        const Clock::duration remaining = TimeLeft(request, lastProgress, now);
        if (remaining <= Clock::duration::zero())
            return Fail(request, ERROR_INTERNET_TIMEOUT);
        if (!Wait(request, remaining))
            return Fail(request, ERROR_INTERNET_INTERNAL_ERROR);
    }
    return request.m_dwError;
}

} // namespace afxnet::curl
