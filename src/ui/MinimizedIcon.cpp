/*
 * Halves the space left on each axis: 69 spare pixels give 35.
 */
#include "MinimizedIcon.h"

POINT CalcMinimizedIconPos(const RECT& rcClient, int cxIcon, int cyIcon)
{
    const LONG x = (rcClient.right - rcClient.left - cxIcon + 1) / 2;
    const LONG y = (rcClient.bottom - rcClient.top - cyIcon + 1) / 2;
    return POINT{x, y};
}
