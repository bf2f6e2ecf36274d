// An HTTP status as a failure: its number and standard reason phrase in the run's
// language, the same words for a page, a download and a proxy's answer.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "Exceptions.h"

// "HTTP 404 未找到" in the run's language (UTF-8); "HTTP 599" for a status without a
// standard phrase.
std::string AfxHttpStatusText(DWORD dwStatus);

// The server, or the proxy named, answered with a status that ends the request.
class CHttpStatusException : public CException {
public:
    explicit CHttpStatusException(DWORD dwStatus, std::optional<std::chrono::seconds> retryAfter = std::nullopt)
        : m_dwStatus(dwStatus), m_retryAfter(retryAfter) {}
    // A proxy's own answer (to a tunnel's CONNECT, or 407): strProxy is its "host:port",
    // never its credentials.
    CHttpStatusException(DWORD dwStatus, CString strProxy) : m_dwStatus(dwStatus), m_strProxy(std::move(strProxy)) {}

    DWORD m_dwStatus;
    std::optional<std::chrono::seconds> m_retryAfter; // set when the server asked for a longer pause than is waited
    CString m_strProxy; // empty: the server's own answer

protected:
    BOOL GetDescription(CString& strDescription) const override;
};
