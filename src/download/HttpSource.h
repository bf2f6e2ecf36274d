// What a download needs of the internet layer: one GET of a URL with a few request
// headers of its own (Range, If-Range), the response's status and the headers that
// steer a resumed download, and the body in large blocks. Certificate checks, redirects
// and time-outs are the internet layer's, as for pages. Failures raise
// CInternetException with the layer's error codes.
#pragma once

#include <cstddef>
#include <memory>

#include "framework/CString.h"
#include "framework/Types.h"

// The final response's status and headers (after any redirects); a header that was not
// sent is empty.
struct CResponseHead {
    DWORD dwStatus = 0;
    CString strContentLength;
    CString strContentRange;
    CString strETag;
    CString strLastModified;
    CString strRetryAfter;
    CString strDate;
    CString strAcceptRanges;
};

class CHttpBody {
public:
    virtual ~CHttpBody() = default;
    virtual const CResponseHead& Head() const = 0;
    // Up to nCount bytes of the body; 0 at its end. Raises CInternetException.
    virtual std::size_t Read(void* pBuffer, std::size_t nCount) = 0;
    // False where the layer may end a body cut short as if it were whole (a body
    // without a length then needs another word from the server).
    virtual bool ReportsCutBodies() const = 0;
};

class CHttpSource {
public:
    virtual ~CHttpSource() = default;
    // Sends the request; returns once the final response's head is in. strHeaders holds
    // "Name: value\r\n" lines. Raises CInternetException.
    virtual std::unique_ptr<CHttpBody> Get(const CString& strUrl, const CString& strHeaders) = 0;
    // Callable from any thread: a Get or Read under way returns soon with an error, and
    // every later one fails at once.
    virtual void Abort() noexcept = 0;
};
