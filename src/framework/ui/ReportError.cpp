// The framework's exception report: the window layer shows what the exception says.
#include "WinApp.h"

#include "framework/Exceptions.h"
#include "framework/Strings.h"

int AfxReportError(const CException& e, UINT nType, UINT nMessageID)
{
    char szMessage[512];
    UINT nHelpContext = 0;
    if (e.GetErrorMessage(szMessage, sizeof szMessage, &nHelpContext))
        return AfxMessageBox(szMessage, nType, nHelpContext);
    return AfxMessageBox(nMessageID != 0 ? nMessageID : static_cast<UINT>(AFX_IDP_INTERNAL_FAILURE), nType, nHelpContext);
}
