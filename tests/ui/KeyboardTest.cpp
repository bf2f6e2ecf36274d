// The keyboard of the main window: the table both windows run (tests/cases/KeyboardCases.h).
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include "KeyboardCases.h"
#include "LoopbackServer.h"
#include "UiTestSupport.h"
#include "link/MediaHost.h"
#include "res/resource.h"
#include "framework/ui/WinApp.h"
#include "ui/GetQuarnMusicFileDlg.h"

using uitest::Control;
using uitest::RunDialog;

namespace {

using keyboardcases::Key;
using keyboardcases::Outcome;

// A key as Qt sends it: Shift+Tab and Alt+F4 need their modifier beside the key code.
struct QtKey {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
};

// The keys of keyboardcases::Key, in its order.
const QtKey kQtKeys[] = {
    {Qt::Key_Tab, Qt::NoModifier},   {Qt::Key_Tab, Qt::ShiftModifier},    {Qt::Key_Return, Qt::NoModifier},
    {Qt::Key_Enter, Qt::KeypadModifier}, {Qt::Key_Space, Qt::NoModifier}, {Qt::Key_Escape, Qt::NoModifier},
    {Qt::Key_F1, Qt::NoModifier},    {Qt::Key_F4, Qt::AltModifier},
};

class MainWindowKeys : public testing::TestWithParam<keyboardcases::Row> {
protected:
    // GoogleTest builds a new fixture for each row, so the server starts with no requests and the
    // count at the end belongs to one key press.
    quarntest::LoopbackServer m_server;
};

TEST_P(MainWindowKeys, ActAsTheDialogManagerDoes)
{
    const keyboardcases::Row& c = GetParam();
    // A row that does not apply here carries the reason as text, which becomes the skip message.
    if (c.notOnQt != nullptr)
        GTEST_SKIP() << c.notOnQt;
    // The enumerator's value is the index, so a key added to keyboardcases::Key needs its entry at
    // the same place in kQtKeys.
    const QtKey key = kQtKeys[static_cast<int>(c.key)];
    // The file value 'k3y' is what a successful read turns into the link ending in
    // /djmusic/k3y.mp4.
    m_server.SetPage("/track", quarntest::Response::Text("<p>\nplayer({file: 'k3y', x})\n</p>\n"));
    const QString pageUrl = QString::fromStdString(m_server.Url("/track"));

    CGetQuarnMusicFileDlg dlg;
    uitest::SeenBox box;
    const INT_PTR nResult = RunDialog(dlg, [&](QDialog& window) {
        uitest::SetText(window, IDC_PAGE_URL, pageUrl);
        Control(window, c.nFocus)->setFocus();
        // What a key does depends on the control that has the focus. If the focus did not arrive,
        // the lambda ends here before a key is sent to the wrong place.
        ASSERT_EQ(window.focusWidget(), Control(window, c.nFocus));
        // The box is kept outside the lambda because it is checked after the dialog has returned.
        box = uitest::CloseBoxesDuring([&] { QTest::keyClick(window.focusWidget(), key.key, key.modifiers); });
        if (c.outcome == Outcome::FocusMoves) {
            EXPECT_EQ(window.focusWidget(), Control(window, c.nFocusAfter));
        }
        if (c.outcome == Outcome::ReadsUrl) {
            EXPECT_EQ(uitest::Utf8(uitest::Text(window, IDC_MEDIA_URL)), "http://" QUARN_MEDIA_HOST "/djmusic/k3y.mp4");
        }
        // A key that ends the dialog may already have hidden the window, so visibility is required
        // only of the other outcomes.
        if (c.outcome != Outcome::EndsWithOk && c.outcome != Outcome::EndsWithCancel) {
            EXPECT_TRUE(window.isVisible());
        }
    });

    switch (c.outcome) {
    case Outcome::EndsWithOk:
        EXPECT_EQ(nResult, IDOK);
        break;
    case Outcome::EndsWithCancel:
        EXPECT_EQ(nResult, IDCANCEL);
        break;
    default:
        // The key did not end the dialog, so the result must be the one that marks an end by the
        // harness.
        EXPECT_EQ(nResult, uitest::kEndedByHarness);
        break;
    }
    // Compared for every row, so an unexpected box fails a row just as a missing help box does.
    EXPECT_EQ(box.bShown, c.outcome == Outcome::ShowsHelpBox);
    if (c.outcome == Outcome::ShowsHelpBox) {
        EXPECT_EQ(uitest::Utf8(box.text), "启动帮助失败。");
        EXPECT_EQ(uitest::Utf8(box.title), AfxGetApp()->GetAppName().GetString());
    }
    // Only reading the URL may reach the network, and then with a single request; any other key
    // must leave the server untouched.
    EXPECT_EQ(m_server.Requests().size(), c.outcome == Outcome::ReadsUrl ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Table, MainWindowKeys, testing::ValuesIn(keyboardcases::kRows),
                         [](const testing::TestParamInfo<keyboardcases::Row>& info) { return std::string(info.param.name); });

TEST(MainWindowClose, TheCloseButtonEndsWithCancel)
{
    // The window manager's close (the caption's button, Alt+F4, the window menu) arrives
    // as a close request to the window.
    CGetQuarnMusicFileDlg dlg;
    const INT_PTR nResult = RunDialog(dlg, [&](QDialog& window) { window.close(); });
    EXPECT_EQ(nResult, IDCANCEL);
}

} // namespace
