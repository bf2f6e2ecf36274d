// The application's start-up around its main window: what holds while the window
// runs and what is left when it has closed.
#include <QApplication>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "UiTestSupport.h"
#include "app/GetQuarnMusicFileApp.h"
#include "framework/qt/QtBackend.h"
#include "framework/qt/QtDialogWindow.h"
#include "framework/CodePage.h"
#include "framework/ui/AppServices.h"

namespace {

TEST(Application, RunsTheMainWindowAndReturnsWhenItCloses)
{
    auto* pApp = dynamic_cast<CGetQuarnMusicFileApp*>(AfxGetApp());
    ASSERT_NE(pApp, nullptr);
    EXPECT_EQ(pApp->m_dwRestartManagerSupportFlags, static_cast<DWORD>(AFX_RESTART_MANAGER_SUPPORT_RESTART));

    bool bSeen = false;
    QTimer poll;
    poll.setInterval(0);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* pWindow = dynamic_cast<CQtDialogWindow*>(QApplication::activeModalWidget());
        if (pWindow == nullptr || bSeen)
            return;
        bSeen = true;
        ASSERT_NE(pApp->m_pMainWnd, nullptr);
        EXPECT_EQ(AfxQtWidgetFromHandle(pApp->m_pMainWnd->m_hWnd), pWindow);
        EXPECT_FALSE(pApp->m_strRestartIdentifier.IsEmpty());
        EXPECT_EQ(uitest::Utf8(QString::fromUtf8(AfxToUtf8(pApp->GetRegistryKey()))),
                  "应用程序向导生成的本地应用程序");
        EXPECT_EQ(pApp->GetProfileName(), pApp->GetAppName());
        EXPECT_TRUE(AfxIsControlContainerEnabled());
        EXPECT_EQ(CMFCVisualManager::GetDefaultManagerClass(), RUNTIME_CLASS(CMFCVisualManagerWindows));
        // The one shell manager lives while the window runs.
        EXPECT_THROW(CShellManager(), CUserException);
        QTest::keyClick(pWindow->focusWidget(), Qt::Key_Escape);
    });
    poll.start();
    const BOOL bRun = pApp->InitInstance();
    poll.stop();

    EXPECT_TRUE(bSeen);
    EXPECT_FALSE(bRun);
    EXPECT_EQ(pApp->m_pMainWnd, nullptr);
    EXPECT_EQ(pApp->ExitInstance(), 0);
    // The shell manager went with the window.
    EXPECT_NO_THROW(CShellManager());
}

} // namespace
