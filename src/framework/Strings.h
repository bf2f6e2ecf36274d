// The framework's own message strings, by resource id, in the code page in force.
#pragma once

#include <span>
#include <string_view>

#include "CString.h"
#include "Types.h"

enum : UINT {
    AFX_IDS_UNNAMED_FILE = 0xF006,
    AFX_IDS_MEMORY_EXCEPTION = 0xF071,
    AFX_IDP_FAILED_TO_LAUNCH_HELP = 0xF107,
    AFX_IDP_INTERNAL_FAILURE = 0xF108,
    AFX_IDP_FILE_NONE = 0xF1A0, // + CFileException cause
};

// FALSE when the table has no string of that id. Implemented per backend (the
// Windows build reads the executable's string table).
BOOL AfxLoadString(UINT nID, CString& str);

// The same texts from the table built into the program (FrameworkStrings.inc), in the
// run's language.
BOOL AfxLoadBuiltInString(UINT nID, CString& str);

// A table of texts by number, written in UTF-8.
struct AFX_TEXT_ENTRY {
    UINT nID;
    std::string_view utf8;
};
// The table's text of that number, in the run's language (Language.h) and the code page
// in force; FALSE when it has none.
BOOL AfxLookUpText(std::span<const AFX_TEXT_ENTRY> table, UINT nID, CString& str);
