// The bar lines: a name column shared by all, then the bar, percent, amount, rate and
// time left, fields dropping out as the terminal narrows.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ProgressSlot.h"
#include "Totals.h"
#include "framework/Types.h"

namespace progress {

// Columns a line leaves free at its right end: the last one, so that no terminal wraps
// the line, and two for the "^C" that the terminal echoes where the cursor stands when
// Ctrl+C is pressed. An echo that wrapped would move the cursor a row down, off the
// bars, and their erasing would miss the top row.
constexpr int kFreeColumns = 3;

// The name column's width for names whose widest takes nWidestName columns.
int NameColumns(int nWidestName);

// One bar line, at most nColumns - kFreeColumns columns wide (one column at the least);
// fields drop out as the terminal narrows. nNameColumns: the name column's width shared
// by all lines.
std::string BarLine(const CSlotView& view, int nColumns, int nNameColumns, UINT nCodePage);
std::string TotalLine(const CTotalView& total, int nColumns, int nNameColumns);

} // namespace progress
