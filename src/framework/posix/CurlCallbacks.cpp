#include "CurlCallbacks.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "CurlHandles.h"
#include "framework/AsciiText.h"

namespace afxnet::curl {

namespace {

constexpr std::string_view kStatusLineStart = "HTTP/";
constexpr std::string_view kLocationHeader = "Location:";

std::string_view TrimSpace(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

// The blank line after a response's head: decides whether that response is the final one.
void OnHeadEnd(CNetRequest& request)
{
    long nCode = 0;
    curl_easy_getinfo(request.m_pEasy, CURLINFO_RESPONSE_CODE, &nCode);
    if (nCode >= 100 && nCode < 200)
        return; // an interim response; the real one follows
    // libcurl follows every 3xx that names a non-empty Location.
    if (nCode >= 300 && nCode < 400 && request.m_bHasLocation) {
        request.m_bRedirecting = true;
        request.m_bRequestSent = false; // the next hop connects first
        request.m_bHopAnswered = false;
        return;
    }
    request.m_bFinalHeaders = true;
    request.m_bRedirecting = false;
}

void KeepHeader(CNetRequest& request, std::string_view line)
{
    const size_t nColon = line.find(':');
    if (nColon == std::string_view::npos)
        return;
    try {
        request.m_responseHeaders.emplace_back(std::string(TrimSpace(line.substr(0, nColon))),
                                               std::string(TrimSpace(line.substr(nColon + 1))));
    } catch (const std::bad_alloc&) {
        request.m_bOutOfMemory = true;
    }
}

// Into the waiting reader's buffer when the piece fits; else as much as fits there and
// the rest into the empty store; else nothing: the transfer pauses with libcurl keeping
// the piece. So every byte is copied once, but for the end of a piece that runs over
// the reader's buffer.
size_t TakeBody(CNetRequest& request, const char* pData, size_t nBytes)
{
    const size_t nDestFree = request.m_pDest != nullptr ? request.m_nDestSize - request.m_nDestUsed : 0;
    const bool bStoreEmpty = !request.m_bDestIsStore && request.m_nStoredPos == request.m_nStoredEnd;
    if (nBytes <= nDestFree || (bStoreEmpty && nBytes - nDestFree <= request.m_pSlot->StoreCapacity())) {
        const size_t nToDest = std::min(nBytes, nDestFree);
        if (nToDest > 0) {
            std::memcpy(request.m_pDest + request.m_nDestUsed, pData, nToDest);
            request.m_nDestUsed += nToDest;
        }
        if (nToDest < nBytes) {
            std::memcpy(request.m_pSlot->Store(), pData + nToDest, nBytes - nToDest);
            request.m_nStoredPos = 0;
            request.m_nStoredEnd = nBytes - nToDest;
        }
        return nBytes;
    }
    request.m_bPaused = true;
    return CURL_WRITEFUNC_PAUSE;
}

} // namespace

size_t OnHeader(char* pData, size_t nSize, size_t nItems, void* pUser)
{
    auto* pRequest = static_cast<CNetRequest*>(pUser);
    const std::string_view line(pData, nSize * nItems);
    ++pRequest->m_nProgress;
    if (pRequest->m_scheme != Scheme::Http && pRequest->m_scheme != Scheme::Https)
        return line.size(); // ftp's server replies are no response headers

    if (StartsWithNoCase(line, kStatusLineStart)) {
        pRequest->m_bHasLocation = false;
        pRequest->m_bHttpHead = true;
        pRequest->m_bHopAnswered = true;
        pRequest->m_responseHeaders.clear(); // a new response: an interim one's or a redirect's go
    } else if (StartsWithNoCase(line, kLocationHeader)) {
        pRequest->m_bHasLocation = !TrimSpace(line.substr(kLocationHeader.size())).empty();
    } else if (TrimSpace(line).empty()) {
        OnHeadEnd(*pRequest);
        return line.size();
    }
    KeepHeader(*pRequest, line);
    return line.size();
}

size_t OnBody(char* pData, size_t nSize, size_t nItems, void* pUser)
{
    auto* pRequest = static_cast<CNetRequest*>(pUser);
    const size_t nBytes = nSize * nItems;
    ++pRequest->m_nProgress;
    pRequest->m_bBodyBegun = true;
    if (pRequest->m_bDiscarding) {
        pRequest->m_nDiscarded += nBytes;
        return nBytes;
    }
    return TakeBody(*pRequest, pData, nBytes);
}

int OnDebug(CURL*, curl_infotype type, char*, size_t, void* pUser)
{
    auto* pRequest = static_cast<CNetRequest*>(pUser);
    switch (type) {
    case CURLINFO_HEADER_OUT:
        pRequest->m_bRequestSent = true;
        ++pRequest->m_nProgress;
        break;
    case CURLINFO_HEADER_IN:
    case CURLINFO_DATA_IN:
    case CURLINFO_SSL_DATA_IN:
        ++pRequest->m_nProgress;
        break;
    default:
        break;
    }
    return 0;
}

} // namespace afxnet::curl
