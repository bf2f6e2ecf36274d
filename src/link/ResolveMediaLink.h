// The one loop from page URL to media link, shared by the window and the command line.
#pragma once

#include "MediaLinkScanner.h"
#include "PageReader.h"

// Opens the page, scans its lines in order and stops at the first that yields a link.
// TRUE with strMediaLink set, or FALSE (strMediaLink untouched) when no line has the
// marker. Failures raise; the reader is closed on every path.
BOOL ResolveMediaLink(CPageReader& reader, const CString& strPageUrl, const CMediaLinkScanner& scanner,
                      CString& strMediaLink);
