// Dialog units to pixels, by the dialog font's base units: a horizontal unit is a
// quarter of the font's average character width, a vertical unit an eighth of its height.
#pragma once

#include "WinTypes.h"

struct AFX_BASEUNITS {
    int cxChar; // average character width in pixels
    int cyChar; // character height in pixels
};

// a * b / c rounded to the nearest integer, halves away from zero.
int AfxMulDiv(int a, int b, int c);

// The average width of the 52 Latin letters, rounded: how the dialog manager measures
// a font. nWidthOf52 is the pixel width of "A..Za..z" in that font.
int AfxAverageCharWidth(int nWidthOf52);

// Converts a rectangle in dialog units into pixels in place.
void AfxMapDialogRect(RECT& rect, const AFX_BASEUNITS& units);
