// The framework's exception family. Failures travel as these, thrown by value and
// caught by reference; the window layer shows them with AfxReportError().
#pragma once

#include "CString.h"
#include "InternetErrors.h"
#include "Types.h"

class CException {
public:
    virtual ~CException() = default;

    // Writes the description, NUL-terminated and cut to nMaxError - 1 bytes, into lpszError.
    // Returns FALSE (and writes an empty string) when the exception has no description.
    virtual BOOL GetErrorMessage(LPSTR lpszError, UINT nMaxError, UINT* pnHelpContext = nullptr) const;

protected:
    // The full description; FALSE when there is none.
    virtual BOOL GetDescription(CString& strDescription) const;
};

// Copies a description into a caller's buffer the way AfxReportError sees it: at most
// nMaxError - 1 bytes, one fewer when the last kept byte would open a double-byte
// character of the code page in force.
BOOL AfxCopyDescription(const CString& strDescription, LPSTR lpszError, UINT nMaxError);

class CMemoryException : public CException {
protected:
    BOOL GetDescription(CString& strDescription) const override;
};

class CUserException : public CException {};

class CInternetException : public CException {
public:
    explicit CInternetException(DWORD dwError, DWORD dwContext = 0) : m_dwError(dwError), m_dwContext(dwContext) {}

    DWORD m_dwError;
    DWORD m_dwContext;

protected:
    BOOL GetDescription(CString& strDescription) const override;
};

// An internet failure that was the proxy's: the description names the proxy, never its
// credentials.
class CProxyException : public CInternetException {
public:
    CProxyException(DWORD dwError, afxnet::ProxyFault fault) : CInternetException(dwError), m_fault(std::move(fault)) {}

    afxnet::ProxyFault m_fault;

protected:
    BOOL GetDescription(CString& strDescription) const override;
};

class CFileException : public CException {
public:
    enum {
        none = 0,
        genericException = 1,
        fileNotFound = 2,
        badPath = 3,
        tooManyOpenFiles = 4,
        accessDenied = 5,
        invalidFile = 6,
        removeCurrentDir = 7,
        directoryFull = 8,
        badSeek = 9,
        hardIO = 10,
        sharingViolation = 11,
        lockViolation = 12,
        diskFull = 13,
        endOfFile = 14,
    };

    CFileException(int cause, long lOsError, CString strFileName)
        : m_cause(cause), m_lOsError(lOsError), m_strFileName(std::move(strFileName)) {}

    int m_cause;
    long m_lOsError;
    CString m_strFileName;

protected:
    BOOL GetDescription(CString& strDescription) const override;
};

[[noreturn]] void AfxThrowMemoryException();
[[noreturn]] void AfxThrowInternetException(DWORD dwError);
[[noreturn]] void AfxThrowFileException(int cause, long lOsError, const CString& strFileName);
