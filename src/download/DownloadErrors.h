// The download's own failures, beside the framework's internet and file exceptions.
#pragma once

#include <chrono>
#include <optional>

#include "framework/Exceptions.h"

// The server answered with a status that no retry or resume can turn into the file.
class CHttpStatusException : public CException {
public:
    explicit CHttpStatusException(DWORD dwStatus, std::optional<std::chrono::seconds> retryAfter = std::nullopt)
        : m_dwStatus(dwStatus), m_retryAfter(retryAfter) {}

    DWORD m_dwStatus;
    std::optional<std::chrono::seconds> m_retryAfter; // set when the server asked for a longer pause than is waited

protected:
    BOOL GetDescription(CString& strDescription) const override;
};

// Ctrl+C or a request to terminate stopped the download; its part file stays.
class CInterruptedException : public CException {
protected:
    BOOL GetDescription(CString& strDescription) const override;
};

// A body without a length ended, and the layer cannot tell a whole one from a cut one
// (WinINet): its rest was asked for, and the server answered with the whole file again,
// ignoring the range, so no answer of it can ever be confirmed. Numbered as a cut; the
// part stays.
class CUnconfirmedEndException : public CInternetException {
public:
    CUnconfirmedEndException();

protected:
    BOOL GetDescription(CString& strDescription) const override;
};
