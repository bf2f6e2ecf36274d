// The download's own failures, beside the framework's internet, file and HTTP status
// exceptions.
#pragma once

#include "framework/Exceptions.h"
#include "framework/HttpStatus.h"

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
