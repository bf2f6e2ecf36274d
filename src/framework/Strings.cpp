/*
 * Finds a message by number with a linear scan of a table, translates its UTF-8 text and converts
 * the result to the code page in force.
 */
#include "Strings.h"

#include "CodePage.h"
#include "Language.h"

namespace {

constexpr AFX_TEXT_ENTRY kStrings[] = {
#define AFX_STRING(id, text, english) {id, text},
#include "FrameworkStrings.inc"
#undef AFX_STRING
};

} // namespace

BOOL AfxLookUpText(std::span<const AFX_TEXT_ENTRY> table, UINT nID, CString& str)
{
    for (const AFX_TEXT_ENTRY& entry : table) {
        if (entry.nID == nID) {
            str = AfxFromUtf8(AfxTranslate(entry.utf8));
            return TRUE;
        }
    }
    // str keeps its old value when no entry matches.
    return FALSE;
}

BOOL AfxLoadBuiltInString(UINT nID, CString& str)
{
    return AfxLookUpText(kStrings, nID, str);
}
