// What an HINTERNET points at in this backend: a session (agent name, time-outs, the
// signal that aborts its requests) or a request (one transfer and the state its
// callbacks keep).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <curl/curl.h>

#include "CurlAbort.h"
#include "CurlConnectionCache.h"
#include "CurlTransferSlot.h"
#include "framework/InternetApi.h"
#include "framework/InternetTimeouts.h"
#include "framework/NetOptions.h"

namespace afxnet::curl {

using Clock = std::chrono::steady_clock;

struct CNetHandle {
    enum class Type { Session, Request };
    explicit CNetHandle(Type type) : m_type(type) {}
    virtual ~CNetHandle() = default;
    const Type m_type;
};

struct CNetSession : CNetHandle {
    CNetSession() : CNetHandle(Type::Session) {}
    std::string m_strAgent;
    CTimeouts m_timeouts;
    // The proxy given for the session (empty: none); unset: the environment's.
    std::optional<std::string> m_explicitProxy;
    std::vector<std::string> m_headers;     // "Name: value" for every request
    std::vector<std::string> m_cookieLines; // Netscape lines for libcurl's cookie engine
    ProxyFault m_lastProxyFault; // of the latest OpenUrl that failed before its answer
    std::shared_ptr<CAbortSignal> m_pAbort = std::make_shared<CAbortSignal>(); // shared with its requests
};

struct CNetRequest : CNetHandle {
    CNetRequest() : CNetHandle(Type::Request) {}
    // An unfinished transfer drops its connection rather than leave it for reuse: the
    // rest of its body would still come down it.
    ~CNetRequest() override;

    std::shared_ptr<CConnectionCache> m_pCache; // outlives the easy handle
    std::shared_ptr<CAbortSignal> m_pAbort;     // the session's
    std::unique_ptr<CTransferSlot> m_pSlot;     // back to the closing thread's keeping
    CURLM* m_pMulti = nullptr; // the slot's
    CURL* m_pEasy = nullptr;   // the slot's
    curl_slist* m_pHeaders = nullptr; // the request headers the caller added
    std::string m_strUrl; // as handed to libcurl
    std::optional<std::string> m_explicitProxy; // the session's
    Scheme m_scheme = Scheme::Unknown;
    bool m_bBinary = false; // a download (INTERNET_FLAG_TRANSFER_BINARY)
    long m_nStallMs = CTimeouts().nStallMs;
    Clock::time_point m_deadline;

    // Body bytes go from libcurl's buffer straight into the waiting reader's. What does
    // not fit, or comes while no read waits, goes into the slot's store (one receive
    // buffer, never grown); once that is taken the transfer pauses, and libcurl keeps
    // the piece it offered until the next read.
    char* m_pDest = nullptr;
    std::size_t m_nDestSize = 0;
    std::size_t m_nDestUsed = 0;
    std::size_t m_nStoredPos = 0; // the store's bytes from here to m_nStoredEnd are unread
    std::size_t m_nStoredEnd = 0;
    bool m_bPaused = false;
    // Draining a short rest so that the connection can serve again: bytes are counted
    // and dropped.
    bool m_bDiscarding = false;
    std::uint64_t m_nDiscarded = 0;
    std::uint64_t m_nDiscardLimit = 0;
    // The store is the destination itself (a page read in place): a piece that does not
    // fit pauses the transfer rather than split.
    bool m_bDestIsStore = false;

    // The latest response's header lines as name and value.
    std::vector<std::pair<std::string, std::string>> m_responseHeaders;

    std::uint64_t m_nProgress = 0; // bumped by every byte event
    bool m_bRequestSent = false; // the stall clock runs only while waiting on a server
    bool m_bHttpHead = false; // a status line came: the answer is no HTTP/0.9 body
    bool m_bHopAnswered = false; // a status line came from the current hop's server
    bool m_bBodyBegun = false;
    bool m_bFinalHeaders = false;
    bool m_bRedirecting = false;
    bool m_bHasLocation = false;
    bool m_bOutOfMemory = false;

    bool m_bFinished = false;
    DWORD m_dwError = 0; // sticky once the transfer has failed
    CURLcode m_curlResult = CURLE_OK; // libcurl's own word on the finished transfer
    char m_szCurlError[CURL_ERROR_SIZE] = {};
};

// The handle as a session or a request; null when it is something else.
CNetSession* AsSession(HINTERNET h);
CNetRequest* AsRequest(HINTERNET h);

} // namespace afxnet::curl
