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
