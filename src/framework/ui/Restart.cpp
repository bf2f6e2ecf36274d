/*
 * Builds the restart command line in steps: GUID to identifier, identifier to argument, argument
 * appended to the program's own arguments.
 */
#include "Restart.h"

#include <cstdio>

CString AfxFormatRestartIdentifier(const GUID& guid)
{
    // The text takes 36 characters and a terminator, so 40 bytes suffice.
    char sz[40];
    std::snprintf(sz, sizeof sz, "%08lX-%04X-%04x-%02X%02X-%02X%02X%02X%02X%02X%02X",
                  static_cast<unsigned long>(guid.Data1), guid.Data2, guid.Data3, guid.Data4[0], guid.Data4[1],
                  guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
    return CString(sz);
}

CString AfxRestartArgument(const CString& strRestartIdentifier)
{
    return CString("RestartByRestartManager:") + strRestartIdentifier;
}

CString AfxBuildRestartCommandLine(const CString& strArguments, const CString& strRestartIdentifier)
{
    const CString strArgument = AfxRestartArgument(strRestartIdentifier);
    CString strCommandLine = strArguments;
    // Keeps the same argument from being added twice; one with a different identifier does not
    // count and stays in the line.
    if (strCommandLine.View().find(strArgument.View()) == std::string_view::npos) {
        strCommandLine += " /";
        strCommandLine += strArgument;
    }
    return strCommandLine;
}
