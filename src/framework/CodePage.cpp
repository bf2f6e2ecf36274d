/*
 * Keeps the code page in force in one global and builds lead-byte sets from fixed ranges or the
 * backend's answer.
 */
#include "CodePage.h"

namespace {

UINT g_nCodePageInForce = 0; // 0 until fixed

void SetRange(LeadByteSet& set, unsigned first, unsigned last)
{
    for (unsigned b = first; b <= last; ++b)
        set[b] = true;
}

} // namespace

UINT AfxGetCodePageInForce()
{
    // Zero means not fixed, so setting 0 makes the next call ask the system again.
    if (g_nCodePageInForce == 0)
        g_nCodePageInForce = AfxQuerySystemCodePage();
    return g_nCodePageInForce;
}

void AfxSetCodePageInForce(UINT nCodePage)
{
    g_nCodePageInForce = nCodePage;
}

LeadByteSet AfxGetLeadByteSet(UINT nCodePage)
{
    LeadByteSet set{};
    switch (nCodePage) {
    case 932:
        SetRange(set, 0x81, 0x9F);
        // The gap from 0xA0 to 0xDF stays false: half-width katakana there take one byte.
        SetRange(set, 0xE0, 0xFC);
        break;
    case 936:
    case 949:
    case 950:
        SetRange(set, 0x81, 0xFE);
        break;
    case 1361:
        SetRange(set, 0x81, 0xD3);
        SetRange(set, 0xD8, 0xDE);
        SetRange(set, 0xE0, 0xF9);
        break;
    case 65000:
    case 65001:
        break;
    default:
        AfxQuerySystemLeadByteRanges(nCodePage, set);
        break;
    }
    return set;
}
