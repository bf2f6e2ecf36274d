// A failure as the command line reports it: what kind, its code and its message, the
// same shape for a page and for a download.
#pragma once

#include "framework/CString.h"

enum class ErrorKind { None, Internet, File, Http, Interrupted, Memory, Internal };

struct CFailure {
    ErrorKind kind = ErrorKind::None;
    long lCode = 0;    // internet error code, file error cause, HTTP status, 0 otherwise
    long lOsError = 0; // file errors only
    CString strMessage; // the description as an error box would show it

    bool IsFailure() const noexcept { return kind != ErrorKind::None; }
};

// The failure that the exception being handled describes; call only inside a catch
// block. Any exception is taken, the framework's by their kind.
CFailure FailureFromCurrentException();
