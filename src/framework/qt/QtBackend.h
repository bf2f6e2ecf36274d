// What the Qt backend offers beyond the window-layer API: the mapping between
// window handles and widgets, the dialog font, the session's restart command and the
// translations.
#pragma once

#include <QFont>
#include <QStringList>

#include "framework/CString.h"
#include "framework/ui/DialogTemplate.h"
#include "framework/ui/DialogUnits.h"

class QWidget;
class CWnd;

// A window handle of this backend is the widget's address.
QWidget* AfxQtWidgetFromHandle(HWND hWnd);
HWND AfxQtHandleFromWidget(QWidget* pWidget);

// The font that stands in for a template's font: a CJK-capable sans-serif face at
// the template's point size.
QFont AfxQtDialogFont(const AFX_DLGTEMPLATE& dlgTemplate);
// The base units of a font, measured the way the dialog manager measures them.
AFX_BASEUNITS AfxQtBaseUnits(const QFont& font);

// The restart command handed to the session manager: program path and arguments.
QStringList AfxQtRestartCommand();

// The command line after the program's name, rebuilt from argv: arguments joined by
// blanks, those with blanks, tabs or quotes (or empty ones) in double quotes.
CString AfxQtCommandLine(int argc, char** argv);

// Installs the window's translation and Qt's own for the run's language, where there
// are any.
void AfxQtLoadTranslations();

// A text of a dialog template (UTF-8) in the user's language.
QString AfxQtTemplateText(const char* pszUtf8);
