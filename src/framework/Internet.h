// Internet session and the streams it opens (pages, and downloads through CHttpFile), over
// the platform layer in InternetApi.h.
#pragma once

#include <atomic>
#include <memory>

#include "InternetApi.h"
#include "NetOptions.h"
#include "StdioFile.h"

class CInternetFile : public CStdioFile {
public:
    explicit CInternetFile(afxnet::HINTERNET hRequest) : m_hRequest(hRequest) {}
    ~CInternetFile() override;

    // The next line (pieces of 127 stored bytes, CR dropped, cut at a NUL byte); TRUE
    // exactly when the call consumed a byte other than CR. Raises CInternetException.
    BOOL ReadString(CString& rString) override;
    // Up to nCount body bytes; 0 at the end of the data. Virtual so that a byte source
    // other than the platform's request handle can feed the line splitter.
    virtual UINT Read(void* pBuffer, UINT nCount);
    // Reads and drops what is left of the body when that is short, so that the
    // connection can serve the next request; FALSE when it was long, slow or failed.
    BOOL FinishShortRest();
    void Close() override;

    static constexpr UINT kBufferSize = 4096;
    static constexpr UINT kPieceSize = 127;
    // The longest rest FinishShortRest reads: less than a new connection's set-up costs.
    static constexpr UINT kShortRest = 32 * 1024;

protected:
    afxnet::HINTERNET GetRequestHandle() const noexcept { return m_hRequest; }

private:
    // Consumes up to nCount bytes other than CR, stopping after an LF or at the end.
    void SkipStoredBytes(size_t nCount);
    // Position of the next CR or NUL at or after the read position; the buffer's end
    // when there is none. Each is searched for once per occurrence, not once per line.
    UINT NextCr();
    UINT NextNul();
    UINT FindInBuffer(char ch) const;
    bool FillBuffer();

    afxnet::HINTERNET m_hRequest;
    bool m_bReading = false; // the first ReadString has come
    // The bytes being split: the request's own (read in place), or m_pReadBuffer's for a
    // stream that overrides Read.
    const char* m_pData = nullptr;
    std::unique_ptr<char[]> m_pReadBuffer;
    UINT m_nReadBufferBytes = 0;
    UINT m_nReadBufferPos = 0;
    UINT m_nNextCr = 0;
    UINT m_nNextNul = 0;
};

class CHttpFile : public CInternetFile {
public:
    explicit CHttpFile(afxnet::HINTERNET hRequest) : CInternetFile(hRequest) {}
    // The final response's status code; FALSE when there is none to tell.
    BOOL QueryInfoStatusCode(DWORD& dwStatusCode) const;
    // A header of the final response by its HTTP_QUERY_ number; FALSE when it was not sent.
    BOOL QueryInfo(DWORD dwInfoLevel, CString& strValue) const;
    // The proxy the request went through as "host:port"; empty when none.
    CString QueryProxy() const;
};

class CInternetSession {
public:
    // Opens the session, whose requests honour the options; raises CInternetException
    // when the platform refuses.
    explicit CInternetSession(LPCSTR pstrAgent, const CNetOptions& options = {});
    CInternetSession(const CInternetSession&) = delete;
    CInternetSession& operator=(const CInternetSession&) = delete;
    ~CInternetSession();

    // Opens a URL: a file URL as a local text file, anything else through the platform's
    // URL opener, with strHeaders ("Name: value\r\n" lines) added to the request. Null
    // when the opener gives a handle that no stream serves. A failure that was the
    // proxy's raises CProxyException, or CHttpStatusException for its answer to a
    // tunnel's CONNECT.
    std::unique_ptr<CStdioFile> OpenURL(const CString& strUrl,
                                        DWORD dwFlags = afxnet::INTERNET_FLAG_TRANSFER_ASCII,
                                        const CString& strHeaders = CString());
    void Close();
    bool IsOpen() const noexcept { return m_hSession != nullptr; }
    // One of the session's time-outs (afxnet::INTERNET_OPTION_*_TIMEOUT), in
    // milliseconds, for the requests opened after it. Raises CInternetException.
    void SetTimeout(DWORD dwOption, DWORD dwMilliseconds);

    // Callable from any thread, but not at the same time as Close or the destructor:
    // whatever the session's requests wait for ends soon with
    // ERROR_INTERNET_OPERATION_CANCELLED, and every later OpenURL fails with it at once.
    void Abort() noexcept;

private:
    std::atomic<afxnet::HINTERNET> m_hSession{nullptr};
    std::atomic<bool> m_bAborted{false};
};
