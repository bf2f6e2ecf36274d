#include "Strings.h"

#include "CodePage.h"
#include "Language.h"

namespace {

constexpr AFX_TEXT_ENTRY kStrings[] = {
#define AFX_STRING(id, text, english) {id, text},
#include "FrameworkStrings.inc"
#undef AFX_STRING
};

// Set once at start-up, before any text is asked for.
AFX_TEXT_TRANSLATOR g_pfnTranslator = nullptr;

} // namespace

void AfxSetTextTranslator(AFX_TEXT_TRANSLATOR pfnTranslator)
{
    g_pfnTranslator = pfnTranslator;
}

BOOL AfxLookUpText(std::span<const AFX_TEXT_ENTRY> table, UINT nID, CString& str)
{
    for (const AFX_TEXT_ENTRY& entry : table) {
        if (entry.nID == nID) {
            str = AfxFromUtf8(AfxTranslate(entry.utf8));
            return TRUE;
        }
    }
    return FALSE;
}

BOOL AfxLoadBuiltInString(UINT nID, CString& str)
{
    for (const AFX_TEXT_ENTRY& entry : kStrings) {
        std::string translated;
        if (entry.nID == nID && g_pfnTranslator != nullptr && g_pfnTranslator(entry.utf8, translated)) {
            str = AfxFromUtf8(translated);
            return TRUE;
        }
    }
    return AfxLookUpText(kStrings, nID, str);
}
