// The main window's template from res/, registered for the dialog classes to find.
#include "framework/ui/DialogTemplate.h"
#include "res/resource.h"

namespace {

#define DLG_EMPTY ""
// The Chinese source; the window layer translates it for the user.
#define DLG_TEXT(text, english) text

#define DLG_BEGIN(id, x, y, cx, cy, style, exStyle, caption, pointSize, faceName) const AFX_DLGITEM kItems[] = {
#define DLG_CONTROL(id, className, text, x, y, cx, cy, style) {id, #className, text, x, y, cx, cy, style},
#define DLG_END() };
#include "res/MainDialog.inc"
#undef DLG_BEGIN
#undef DLG_CONTROL
#undef DLG_END

#define DLG_BEGIN(id, x, y, cx, cy, style, exStyle, caption, pointSize, faceName)                                  \
    const AFX_DLGTEMPLATE kTemplate = {id,        x,         y, cx, cy, style, exStyle, caption, pointSize, faceName, \
                                       kItems, static_cast<int>(sizeof kItems / sizeof kItems[0])};
#define DLG_CONTROL(id, className, text, x, y, cx, cy, style)
#define DLG_END()
#include "res/MainDialog.inc"
#undef DLG_BEGIN
#undef DLG_CONTROL
#undef DLG_END

const CDialogTemplateRegistration kRegistration(kTemplate);

} // namespace
