#include "Strings.h"

#include <string_view>

#include "CodePage.h"

namespace {

struct StringEntry {
    UINT nID;
    std::string_view utf8;
};

constexpr StringEntry kStrings[] = {
#define AFX_STRING(id, text) {id, text},
#include "FrameworkStrings.inc"
#undef AFX_STRING
};

} // namespace

BOOL AfxLoadBuiltInString(UINT nID, CString& str)
{
    for (const StringEntry& entry : kStrings) {
        if (entry.nID == nID) {
            str = AfxFromUtf8(entry.utf8);
            return TRUE;
        }
    }
    return FALSE;
}
