// Restart registration: the identifier and the command line handed to the session.
#pragma once

#include "WinTypes.h"
#include "framework/CString.h"

// "%08lX-%04X-%04x-%02X%02X-%02X%02X%02X%02X%02X%02X": upper-case but the third group.
CString AfxFormatRestartIdentifier(const GUID& guid);
// "RestartByRestartManager:" followed by the identifier.
CString AfxRestartArgument(const CString& strRestartIdentifier);
// The arguments, then " /" and the restart argument unless they already hold it.
CString AfxBuildRestartCommandLine(const CString& strArguments, const CString& strRestartIdentifier);
