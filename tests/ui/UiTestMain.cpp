// The ui tests run inside one QApplication with the program's own application object.
#include <QApplication>

#include <gtest/gtest.h>

#include "LoopbackServer.h"
#include "app/GetQuarnMusicFileApp.h"

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    testing::InitGoogleTest(&argc, argv);
    QApplication qapp(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    quarntest::BypassProxiesForLoopback();

    CGetQuarnMusicFileApp app;
    AfxWinInit(CString());
    return RUN_ALL_TESTS();
}
