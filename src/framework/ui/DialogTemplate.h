// Dialog templates as data: what a resource script's DIALOGEX holds. Positions and
// sizes are in dialog units; texts are UTF-8. The application's resources register
// their templates at static initialisation; the framework finds them by id.
#pragma once

#include "WinTypes.h"

struct AFX_DLGITEM {
    int nID;
    LPCSTR lpszClass; // "Edit", "Static", "Button"
    LPCSTR lpszText;
    short x, y, cx, cy;
    DWORD dwStyle;
};

struct AFX_DLGTEMPLATE {
    UINT nID;
    short x, y, cx, cy;
    DWORD dwStyle;
    DWORD dwExStyle;
    LPCSTR lpszCaption;
    WORD wPointSize;
    LPCSTR lpszFaceName;
    const AFX_DLGITEM* pItems; // in template order: creation and tab order
    int nItems;
};

// Null when no template of that id is registered.
const AFX_DLGTEMPLATE* AfxFindDialogTemplate(UINT nID);

// Registers a template for the lifetime of the process; define one at namespace scope.
struct CDialogTemplateRegistration {
    explicit CDialogTemplateRegistration(const AFX_DLGTEMPLATE& dlgTemplate);
};
