/*
 * Scales rectangles from dialog units to pixels in integer arithmetic, converting each edge on its
 * own.
 */
#include "DialogUnits.h"

#include <cstdint>

int AfxMulDiv(int a, int b, int c)
{
    if (c == 0)
        return -1;
    const int64_t product = static_cast<int64_t>(a) * b;
    const int64_t half = (c < 0 ? -c : c) / 2;
    const bool bNegative = (product < 0) != (c < 0);
    // Rounds the magnitude, then restores the sign: 7 * 6 / 4 gives (42 + 2) / 4 = 11, and -7
    // gives -11.
    const int64_t magnitude = ((product < 0 ? -product : product) + half) / (c < 0 ? -c : c);
    return static_cast<int>(bNegative ? -magnitude : magnitude);
}

int AfxAverageCharWidth(int nWidthOf52)
{
    // Halves with rounding: 390 / 26 = 15, then 16 / 2 = 8.
    return (nWidthOf52 / 26 + 1) / 2;
}

void AfxMapDialogRect(RECT& rect, const AFX_BASEUNITS& units)
{
    rect.left = AfxMulDiv(static_cast<int>(rect.left), units.cxChar, 4);
    rect.right = AfxMulDiv(static_cast<int>(rect.right), units.cxChar, 4);
    rect.top = AfxMulDiv(static_cast<int>(rect.top), units.cyChar, 8);
    rect.bottom = AfxMulDiv(static_cast<int>(rect.bottom), units.cyChar, 8);
}
