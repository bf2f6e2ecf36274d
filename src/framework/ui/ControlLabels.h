// Which text label names which edit box of a dialog template. A screen reader needs
// the pair, and the template order cannot say it: a label may come before its box or,
// as in the main window, after it. A label names the edit box on its row, to its right.
#pragma once

#include <vector>

#include "DialogTemplate.h"

struct AFX_CONTROL_LABEL {
    int iLabel; // item indexes in template order
    int iControl;
};

std::vector<AFX_CONTROL_LABEL> AfxFindControlLabels(const AFX_DLGTEMPLATE& dlgTemplate);
