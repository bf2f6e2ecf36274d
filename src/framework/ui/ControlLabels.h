// Which text label names which edit box of a dialog template. A screen reader needs
// the pair, and the template order cannot say it: a label may come before its box or,
// as in the main window, after it. A label names the edit box on its row, to its right.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "DialogTemplate.h"

struct AFX_CONTROL_LABEL {
    int iLabel; // item indexes in template order
    int iControl;
};

std::vector<AFX_CONTROL_LABEL> AfxFindControlLabels(const AFX_DLGTEMPLATE& dlgTemplate);

// A label's text (UTF-8) as the name of its box: without the colon, ASCII or
// full-width, that only shows it is a label.
std::string AfxNameFromLabel(std::string_view utf8Label);
