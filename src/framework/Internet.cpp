#include "Internet.h"

#include <cstring>

#include "AsciiText.h"
#include "Exceptions.h"
#include "HttpStatus.h"

CInternetFile::~CInternetFile()
{
    CInternetFile::Close();
}

void CInternetFile::Close()
{
    m_pReadBuffer.reset();
    m_pData = nullptr;
    m_bReading = false;
    m_nReadBufferBytes = m_nReadBufferPos = 0;
    if (m_hRequest != nullptr) {
        afxnet::CloseNetHandle(m_hRequest);
        m_hRequest = nullptr;
    }
    CStdioFile::Close();
}

UINT CInternetFile::Read(void* pBuffer, UINT nCount)
{
    if (m_hRequest == nullptr)
        return 0;
    DWORD dwRead = 0;
    if (const DWORD dwError = afxnet::ReadBody(m_hRequest, pBuffer, nCount, &dwRead))
        AfxThrowInternetException(dwError);
    return static_cast<UINT>(dwRead);
}

BOOL CInternetFile::FinishShortRest()
{
    return m_hRequest != nullptr && afxnet::FinishBody(m_hRequest, kShortRest);
}

bool CInternetFile::FillBuffer()
{
    // Emptied before the read, so that a read that raises leaves no stale bytes behind.
    m_nReadBufferPos = m_nReadBufferBytes = 0;
    m_nNextCr = m_nNextNul = 0;
    if (m_pReadBuffer) {
        m_pData = m_pReadBuffer.get();
        m_nReadBufferBytes = Read(m_pReadBuffer.get(), kBufferSize);
    } else {
        const char* pData = nullptr;
        DWORD dwRead = 0;
        if (const DWORD dwError = afxnet::ReadBodyView(m_hRequest, kBufferSize, &pData, &dwRead))
            AfxThrowInternetException(dwError);
        // The end of the data comes without bytes to point at; the searches still need some.
        static const char kNoBytes[1] = {};
        m_pData = pData != nullptr ? pData : kNoBytes;
        m_nReadBufferBytes = static_cast<UINT>(dwRead);
    }
    m_nNextCr = FindInBuffer('\r');
    m_nNextNul = FindInBuffer('\0');
    return m_nReadBufferBytes > 0;
}

UINT CInternetFile::FindInBuffer(char ch) const
{
    const char* const pBuffer = m_pData;
    const void* p = std::memchr(pBuffer + m_nReadBufferPos, ch, m_nReadBufferBytes - m_nReadBufferPos);
    return p ? static_cast<UINT>(static_cast<const char*>(p) - pBuffer) : m_nReadBufferBytes;
}

UINT CInternetFile::NextCr()
{
    if (m_nNextCr < m_nReadBufferPos)
        m_nNextCr = FindInBuffer('\r');
    return m_nNextCr;
}

UINT CInternetFile::NextNul()
{
    if (m_nNextNul < m_nReadBufferPos)
        m_nNextNul = FindInBuffer('\0');
    return m_nNextNul;
}

// Works a buffer at a time rather than a piece at a time: without a NUL byte the pieces
// only concatenate, so their bounds matter just where a NUL cuts the line. Refills
// happen at the same moments as they would piece by piece: when the line needs a byte
// and the buffer has none.
BOOL CInternetFile::ReadString(CString& rString)
{
    rString.Empty();
    if (!m_bReading) {
        m_bReading = true;
        // A stream on a request reads in place; one that brings its own bytes (a null
        // request) reads them into a buffer of its own.
        if (m_hRequest == nullptr)
            m_pReadBuffer = std::make_unique<char[]>(kBufferSize);
        FillBuffer();
    }
    size_t nStored = 0; // bytes other than CR that this call consumed
    for (;;) {
        if (m_nReadBufferPos == m_nReadBufferBytes && !FillBuffer())
            return nStored != 0;
        const char* const pBuffer = m_pData;
        const void* pLf = std::memchr(pBuffer + m_nReadBufferPos, '\n', m_nReadBufferBytes - m_nReadBufferPos);
        const UINT nLf = pLf ? static_cast<UINT>(static_cast<const char*>(pLf) - pBuffer) : m_nReadBufferBytes;
        const UINT nNul = NextNul();
        const UINT nStop = nNul < nLf ? nNul : nLf;
        for (UINT nCr; (nCr = NextCr()) < nStop; m_nReadBufferPos = nCr + 1) {
            rString.Append(pBuffer + m_nReadBufferPos, static_cast<int>(nCr - m_nReadBufferPos));
            nStored += nCr - m_nReadBufferPos;
        }
        rString.Append(pBuffer + m_nReadBufferPos, static_cast<int>(nStop - m_nReadBufferPos));
        nStored += nStop - m_nReadBufferPos;
        m_nReadBufferPos = nStop;
        if (nStop == m_nReadBufferBytes)
            continue;
        ++m_nReadBufferPos; // past the LF or the NUL
        if (nStop == nNul) {
            // The NUL cuts the line; the rest of its piece is consumed and lost.
            SkipStoredBytes(kPieceSize - 1 - nStored % kPieceSize);
        }
        return TRUE;
    }
}

void CInternetFile::SkipStoredBytes(size_t nCount)
{
    while (nCount > 0) {
        if (m_nReadBufferPos == m_nReadBufferBytes && !FillBuffer())
            return;
        const char ch = m_pData[m_nReadBufferPos++];
        if (ch == '\r')
            continue;
        --nCount;
        if (ch == '\n')
            return;
    }
}

BOOL CHttpFile::QueryInfoStatusCode(DWORD& dwStatusCode) const
{
    const afxnet::HINTERNET hRequest = GetRequestHandle();
    return hRequest != nullptr && afxnet::QueryStatusCode(hRequest, &dwStatusCode) == 0;
}

BOOL CHttpFile::QueryInfo(DWORD dwInfoLevel, CString& strValue) const
{
    const afxnet::HINTERNET hRequest = GetRequestHandle();
    return hRequest != nullptr && afxnet::QueryHeader(hRequest, dwInfoLevel, strValue) == 0;
}

CString CHttpFile::QueryProxy() const
{
    const afxnet::HINTERNET hRequest = GetRequestHandle();
    return hRequest != nullptr ? afxnet::QueryProxy(hRequest) : CString();
}

CInternetSession::CInternetSession(LPCSTR pstrAgent, const CNetOptions& options)
{
    afxnet::HINTERNET hSession = nullptr;
    if (const DWORD dwError = afxnet::OpenSession(pstrAgent, options, &hSession))
        AfxThrowInternetException(dwError);
    m_hSession = hSession;
}

CInternetSession::~CInternetSession()
{
    Close();
}

void CInternetSession::Close()
{
    if (const afxnet::HINTERNET hSession = m_hSession.exchange(nullptr))
        afxnet::CloseNetHandle(hSession);
}

void CInternetSession::SetTimeout(DWORD dwOption, DWORD dwMilliseconds)
{
    if (const DWORD dwError = afxnet::SetTimeoutOption(m_hSession, dwOption, dwMilliseconds))
        AfxThrowInternetException(dwError);
}

void CInternetSession::Abort() noexcept
{
    m_bAborted = true;
    afxnet::HINTERNET hSession = m_hSession.load();
    if (hSession != nullptr && afxnet::AbortSession(hSession))
        m_hSession.compare_exchange_strong(hSession, nullptr);
}

namespace {

// A file URL names a local file only without a host or with "localhost". One that names
// another host goes to the URL opener, which serves no file URLs: the same answer on
// every platform, where a host's shares may or may not be reachable as paths.
bool NamesLocalFile(const afxnet::CrackedUrl& cracked)
{
    return cracked.scheme == afxnet::Scheme::File
        && (cracked.strHost.IsEmpty() || EqualsNoCase(cracked.strHost.View(), "localhost"));
}

// The failure of an OpenUrl of the session, as the proxy's when it was.
[[noreturn]] void ThrowOpenFailure(afxnet::HINTERNET hSession, DWORD dwError)
{
    afxnet::ProxyFault fault = afxnet::QueryProxyFault(hSession);
    using Kind = afxnet::ProxyFault::Kind;
    if (fault.kind == Kind::Status)
        throw CHttpStatusException(fault.dwStatus, CString(fault.strHost + ":" + std::to_string(fault.nPort)));
    if (fault.kind != Kind::None)
        throw CProxyException(dwError, std::move(fault));
    AfxThrowInternetException(dwError);
}

} // namespace

std::unique_ptr<CStdioFile> CInternetSession::OpenURL(const CString& strUrl, DWORD dwFlags, const CString& strHeaders)
{
    afxnet::CrackedUrl cracked;
    const bool bParsed = afxnet::CrackUrl(strUrl, cracked);
    if (bParsed && NamesLocalFile(cracked)) {
        CString strPath;
        if (const DWORD dwStatus = afxnet::UnescapeFilePath(cracked.strPath, strPath))
            AfxThrowInternetException(dwStatus);
        return std::make_unique<CStdioFile>(strPath);
    }

    if (m_bAborted)
        AfxThrowInternetException(afxnet::ERROR_INTERNET_OPERATION_CANCELLED);
    afxnet::HINTERNET hRequest = nullptr;
    if (const DWORD dwError = afxnet::OpenUrl(m_hSession, strUrl, strHeaders, dwFlags, &hRequest))
        ThrowOpenFailure(m_hSession, dwError);

    using afxnet::HandleKind;
    using afxnet::Scheme;
    HandleKind kind = HandleKind::Other;
    if (bParsed) {
        if (cracked.scheme == Scheme::Http || cracked.scheme == Scheme::Https)
            kind = HandleKind::HttpRequest;
        else if (cracked.scheme == Scheme::Ftp)
            kind = HandleKind::FtpFile;
        else if (cracked.scheme == Scheme::Gopher)
            kind = HandleKind::GopherFile;
    } else {
        kind = afxnet::QueryHandleKind(hRequest);
    }

    try {
        switch (kind) {
        case HandleKind::HttpRequest:
            return std::make_unique<CHttpFile>(hRequest);
        case HandleKind::FtpFile:
        case HandleKind::GopherFile:
            return std::make_unique<CInternetFile>(hRequest);
        case HandleKind::Other:
            break;
        }
    } catch (...) {
        afxnet::CloseNetHandle(hRequest);
        throw;
    }
    afxnet::CloseNetHandle(hRequest);
    return nullptr;
}
