// Finds the line of a track page that names the track and builds the media link from it.
#pragma once

#include "framework/CodePage.h"
#include "framework/CString.h"
#include "framework/Types.h"

class CMediaLinkScanner {
public:
    // pszMediaHost: the host name of the media server; nCodePage: the code page in force.
    CMediaLinkScanner(LPCSTR pszMediaHost, UINT nCodePage);

    // TRUE when the line carries the marker at a character start; the media link then
    // receives the link. FALSE leaves the media link untouched.
    BOOL ScanLine(const CString& strLine, CString& strMediaLink) const;

    // Byte position of the first match of pszPattern at a character start of pszText
    // (both end at their first NUL byte), or -1.
    int FindAtCharBoundary(LPCSTR pszText, LPCSTR pszPattern) const;

private:
    int Find(const char* pText, int nText, const char* pPattern, int nPattern) const;

    CString m_strLinkPrefix;
    LeadByteSet m_abLeadByte;
};
