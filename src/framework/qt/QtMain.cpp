// The program's entry on Qt: the application object is already constructed by static
// initialisation; the framework takes over from here.
#include <QApplication>

#include "QtBackend.h"
#include "framework/ui/WinApp.h"

int main(int argc, char* argv[])
{
    // Taken before Qt removes the arguments it understands itself.
    const CString strCommandLine = AfxQtCommandLine(argc, argv);
    QApplication app(argc, argv);
    AfxQtLoadTranslations();
    QGuiApplication::setDesktopFileName(QCoreApplication::applicationName());
    // The modal dialog is the only loop; its end is not the application's to act on.
    QApplication::setQuitOnLastWindowClosed(false);
    return AfxWinMain(strCommandLine);
}
