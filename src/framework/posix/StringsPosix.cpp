#include "framework/Strings.h"

// No resources on this platform: the built-in table is the string table.
BOOL AfxLoadString(UINT nID, CString& str)
{
    return AfxLoadBuiltInString(nID, str);
}
