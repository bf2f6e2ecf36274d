/*
 * Drives framework dialogs from zero-interval timers, because DoModal and message boxes hold their
 * caller inside an event loop. RunDialog has its script called from DoModal's loop, and
 * CloseBoxesDuring polls for a box while the script's action is blocked by it. The control helpers
 * go from a dialog and a control ID through the framework's handles to the Qt widget, whose type
 * decides how its text is read or set.
 */
#include "UiTestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include "framework/qt/QtBackend.h"
#include "framework/qt/QtDialogWindow.h"
#include "framework/ui/WinApp.h"
#include "framework/ui/WindowApi.h"

namespace uitest {

INT_PTR RunDialog(CDialog& dlg, const std::function<void(QDialog& window)>& script)
{
    AfxGetApp()->m_pMainWnd = &dlg;
    QTimer start;
    start.setSingleShot(true);
    // Runs only once DoModal processes events, when the dialog's handle exists.
    QObject::connect(&start, &QTimer::timeout, [&] {
        auto* pWindow = dynamic_cast<QDialog*>(AfxQtWidgetFromHandle(dlg.m_hWnd));
        if (pWindow == nullptr)
            return;
        pWindow->activateWindow();
        (void)QTest::qWaitForWindowActive(pWindow);
        script(*pWindow);
        // A script that has closed the dialog itself keeps its own result.
        if (pWindow->isVisible())
            afxwin::EndDialog(dlg.m_hWnd, kEndedByHarness);
    });
    start.start(0);
    const INT_PTR nResult = dlg.DoModal();
    // The handler refers to locals, so it must not fire after DoModal has returned.
    start.stop();
    return nResult;
}

QWidget* Control(QDialog& window, int nID)
{
    return AfxQtWidgetFromHandle(afxwin::GetDlgItem(AfxQtHandleFromWidget(&window), nID));
}

QString Text(QDialog& window, int nID)
{
    QWidget* pControl = Control(window, nID);
    if (auto* pEdit = qobject_cast<QLineEdit*>(pControl))
        return pEdit->text();
    if (auto* pLabel = qobject_cast<QLabel*>(pControl))
        return pLabel->text();
    if (auto* pButton = qobject_cast<QAbstractButton*>(pControl))
        return pButton->text();
    return QString();
}

void SetText(QDialog& window, int nID, const QString& text)
{
    if (auto* pEdit = qobject_cast<QLineEdit*>(Control(window, nID)))
        pEdit->setText(text);
}

SeenBox CloseBoxesDuring(const std::function<void()>& action)
{
    SeenBox seen;
    QTimer poll;
    poll.setInterval(0);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* pBox = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (pBox == nullptr)
            return;
        // Later boxes only raise the count; the first one's data stays.
        if (!seen.bShown) {
            seen.bShown = true;
            seen.text = pBox->text();
            seen.title = pBox->windowTitle();
            seen.icon = pBox->icon();
            seen.modality = pBox->windowModality();
            seen.pParent = pBox->parentWidget();
        }
        ++seen.nShown;
        // The click ends the box's loop and lets the action continue.
        pBox->button(QMessageBox::Ok)->click();
    });
    poll.start();
    action();
    poll.stop();
    return seen;
}

std::string Utf8(const QString& text)
{
    return text.toStdString();
}

} // namespace uitest
