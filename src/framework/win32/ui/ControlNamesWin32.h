// Names a dialog's edit boxes after their labels for screen readers. Windows names an
// edit box after the static text before it in the template; where the label follows
// its box, the box would go nameless or take the label of the box above. The names go
// through the accessibility annotation service (oleacc's IAccPropServices), looked up
// at run time: where Windows has none, as on some Windows XP, nothing changes.
// Include <windows.h> first.
#pragma once

#include <vector>

#include "framework/ui/DialogTemplate.h"

struct IAccPropServices;

class CControlNames {
public:
    // hDlg's children stand for the template's items, in template order.
    CControlNames(HWND hDlg, const AFX_DLGTEMPLATE& dlgTemplate);
    CControlNames(const CControlNames&) = delete;
    CControlNames& operator=(const CControlNames&) = delete;
    // Takes the names back; call while the windows still exist.
    ~CControlNames();

private:
    IAccPropServices* m_pServices = nullptr;
    std::vector<HWND> m_named;
    bool m_bUninitialize = false;
};
