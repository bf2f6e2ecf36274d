// Code page conversions through iconv, for the files of this backend.
#pragma once

#include <string>
#include <string_view>

#include "framework/Types.h"

// iconv's name for a code page number.
std::string AfxIconvName(UINT nCodePage);
// Converts with iconv; a byte sequence that does not convert is replaced and skipped
// (with bSkipUtf8Char, a whole UTF-8 character). Without a converter, the bytes as they are.
std::string AfxIconvConvert(std::string_view in, const char* to, const char* from, std::string_view replacement,
                            bool bSkipUtf8Char);
