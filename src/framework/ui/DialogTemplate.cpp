/*
 * Keeps the addresses of registered templates, not copies, and returns the first with the wanted
 * id.
 */
#include "DialogTemplate.h"

#include <vector>

namespace {

// A function-local static is built on first use, so registrations work in any static
// initialisation order.
std::vector<const AFX_DLGTEMPLATE*>& Registry()
{
    static std::vector<const AFX_DLGTEMPLATE*> templates;
    return templates;
}

} // namespace

CDialogTemplateRegistration::CDialogTemplateRegistration(const AFX_DLGTEMPLATE& dlgTemplate)
{
    Registry().push_back(&dlgTemplate);
}

const AFX_DLGTEMPLATE* AfxFindDialogTemplate(UINT nID)
{
    for (const AFX_DLGTEMPLATE* p : Registry()) {
        if (p->nID == nID)
            return p;
    }
    return nullptr;
}
