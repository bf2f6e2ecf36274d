/*
 * Turns exceptions into text that fits a caller's buffer, and throws the common ones.
 * GetErrorMessage asks the virtual GetDescription for the full text and passes it to
 * AfxCopyDescription for cutting, so an exception type has only to override GetDescription. A type
 * that does not override it inherits the base answer, FALSE, and yields an empty message.
 */
#include "Exceptions.h"

#include <cstring>
#include <new>

#include "CharWalker.h"
#include "CodePage.h"
#include "InternetApi.h"
#include "Language.h"
#include "Strings.h"

BOOL AfxCopyDescription(const CString& strDescription, LPSTR lpszError, UINT nMaxError)
{
    // This must come before the subtraction below: nMaxError is unsigned, so 0 - 1 would wrap to a
    // huge limit.
    if (lpszError == nullptr || nMaxError == 0)
        return FALSE;
    const char* pText = strDescription.GetString();
    size_t nCopy = std::strlen(pText);
    // One byte is kept for the NUL: with nMaxError 10, a 12-byte text is cut to 9 bytes at most.
    if (nCopy > nMaxError - 1) {
        // Never leave the first byte of a double-byte character dangling at the end; UTF-8
        // is cut as the error box of the system cuts it, anywhere.
        const CCharWalker walker(AfxGetCodePageInForce(), CCharWalker::Utf8::Bytes);
        nCopy = walker.PrefixAtCharStart(std::string_view(pText, nCopy), nMaxError - 1);
    }
    std::memcpy(lpszError, pText, nCopy);
    lpszError[nCopy] = '\0';
    return TRUE;
}

BOOL CException::GetErrorMessage(LPSTR lpszError, UINT nMaxError, UINT* pnHelpContext) const
{
    if (pnHelpContext != nullptr)
        *pnHelpContext = 0;
    CString strDescription;
    if (!GetDescription(strDescription)) {
        if (lpszError != nullptr && nMaxError > 0)
            lpszError[0] = '\0';
        return FALSE;
    }
    return AfxCopyDescription(strDescription, lpszError, nMaxError);
}

BOOL CException::GetDescription(CString&) const
{
    return FALSE;
}

BOOL CMemoryException::GetDescription(CString& strDescription) const
{
    return AfxLoadString(AFX_IDS_MEMORY_EXCEPTION, strDescription);
}

BOOL CInternetException::GetDescription(CString& strDescription) const
{
    return afxnet::GetErrorText(m_dwError, strDescription);
}

BOOL CProxyException::GetDescription(CString& strDescription) const
{
    using Kind = afxnet::ProxyFault::Kind;
    // The host alone goes into the name failure, host and port into the connection and time-out
    // texts. The other kinds leave the switch and get the base class's text for m_dwError.
    const std::string host = m_fault.strHost;
    const std::string hostPort = host + ":" + std::to_string(m_fault.nPort);
    switch (m_fault.kind) {
    case Kind::Unreachable:
        strDescription = AfxFromUtf8(AfxFormatText("无法连接到代理服务器 %1。", {hostPort}));
        return TRUE;
    case Kind::NameNotResolved:
        strDescription = AfxFromUtf8(AfxFormatText("无法解析代理服务器的名称 %1。", {host}));
        return TRUE;
    case Kind::Silent:
        strDescription = AfxFromUtf8(AfxFormatText("代理服务器 %1 在规定时间内没有响应。", {hostPort}));
        return TRUE;
    case Kind::None:
    case Kind::Status:
        break;
    }
    return CInternetException::GetDescription(strDescription);
}

BOOL CFileException::GetDescription(CString& strDescription) const
{
    CString strFormat;
    // The cause is an offset from the first string number, so the string numbers must follow the
    // order of the enum: accessDenied, 5, loads AFX_IDP_FILE_NONE + 5.
    if (!AfxLoadString(AFX_IDP_FILE_NONE + static_cast<UINT>(m_cause), strFormat))
        return FALSE;
    // The name as a C string: a path that holds a NUL byte (from "%00") would otherwise
    // cut the whole description short at that byte.
    CString strName(m_strFileName.GetString());
    if (strName.IsEmpty())
        AfxLoadString(AFX_IDS_UNNAMED_FILE, strName);
    const std::string_view format = strFormat.View();
    // The name is put in by hand after the search, so a "%1" inside a file name stays as it is.
    // Only the first "%1" of the format is replaced; nInsert + 2 steps over its two characters.
    const size_t nInsert = format.find("%1");
    if (nInsert == std::string_view::npos) {
        strDescription = strFormat;
        return TRUE;
    }
    strDescription = CString(format.substr(0, nInsert));
    strDescription += strName;
    strDescription += CString(format.substr(nInsert + 2));
    return TRUE;
}

void AfxThrowMemoryException()
{
    throw CMemoryException();
}

void AfxThrowInternetException(DWORD dwError)
{
    throw CInternetException(dwError, 0);
}

void AfxThrowFileException(int cause, long lOsError, const CString& strFileName)
{
    throw CFileException(cause, lOsError, strFileName);
}
