// Driving framework dialogs on the offscreen Qt platform: run one modally with a
// script inside its loop, find its controls, and catch the message boxes it shows.
#pragma once

#include <QDialog>
#include <QMessageBox>
#include <QString>

#include <functional>
#include <string>

#include "framework/ui/Dialog.h"

namespace uitest {

// What DoModal returns when the script left the dialog open and the harness ended it.
constexpr INT_PTR kEndedByHarness = 99;

// Makes the dialog the application's main window, runs it modally and calls script
// once the window is up (active, focus placed). Ends the dialog afterwards if the
// script did not. Returns DoModal's value.
INT_PTR RunDialog(CDialog& dlg, const std::function<void(QDialog& window)>& script);

QWidget* Control(QDialog& window, int nID);
QString Text(QDialog& window, int nID);
void SetText(QDialog& window, int nID, const QString& text);

struct SeenBox {
    bool bShown = false;
    QString text;
    QString title;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    Qt::WindowModality modality = Qt::NonModal;
    QWidget* pParent = nullptr;
    int nShown = 0; // boxes seen during the action
};

// Runs action; every message box it opens is recorded (the first one kept) and
// closed with OK.
SeenBox CloseBoxesDuring(const std::function<void()>& action);

// The UTF-8 bytes of a QString, for comparing with texts written in the sources.
std::string Utf8(const QString& text);

} // namespace uitest
