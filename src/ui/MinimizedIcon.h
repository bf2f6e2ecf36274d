// Where a minimised window draws its icon: centred in the client area, rounding the
// odd pixel towards the far side.
#pragma once

#include "framework/ui/WinTypes.h"

// x = (right - left - cx + 1) / 2 and y = (bottom - top - cy + 1) / 2, truncating
// towards zero.
POINT CalcMinimizedIconPos(const RECT& rcClient, int cxIcon, int cyIcon);
