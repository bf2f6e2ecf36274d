#include "ResolveMediaLink.h"

BOOL ResolveMediaLink(CPageReader& reader, const CString& strPageUrl, const CMediaLinkScanner& scanner,
                      CString& strMediaLink)
{
    reader.Open(strPageUrl);
    CString strLine;
    BOOL bFound = FALSE;
    while (!bFound && reader.ReadLine(strLine))
        bFound = scanner.ScanLine(strLine, strMediaLink);
    reader.Close(); // the rest of the page is never read
    return bFound;
}
