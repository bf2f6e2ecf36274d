// How many columns a text takes on a terminal, and cutting it to fit.
#pragma once

#include <string>
#include <string_view>

#include "framework/Types.h"

namespace progress {

// Columns that text takes on a terminal, its bytes read in nCodePage: double-byte and
// East Asian wide characters take two, combining marks none.
int DisplayWidth(std::string_view text, UINT nCodePage);
// text cut at a character start to at most nColumns columns ("..." marks a cut).
std::string FitToWidth(std::string_view text, int nColumns, UINT nCodePage);

} // namespace progress
