// The keyboard of the main window, one row per key and place of the focus.
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include "LoopbackServer.h"
#include "UiTestSupport.h"
#include "link/MediaHost.h"
#include "res/resource.h"
#include "framework/ui/WinApp.h"
#include "ui/GetQuarnMusicFileDlg.h"

using uitest::Control;
using uitest::RunDialog;

namespace {

enum class Outcome {
    EndsWithOk,
    EndsWithCancel,
    ReadsUrl,     // the Read URL command ran: the link is in the second box
    ShowsHelpBox, // the help command reached the application
    FocusMoves,   // to the row's nFocusAfter
};

struct KeyCase {
    const char* name;
    int nFocus;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    Outcome outcome;
    int nFocusAfter;
};

void PrintTo(const KeyCase& c, std::ostream* os)
{
    *os << c.name;
}

const KeyCase kKeys[] = {
    {"EnterInPageUrl", IDC_PAGE_URL, Qt::Key_Return, Qt::NoModifier, Outcome::EndsWithOk, 0},
    {"EnterInMediaUrl", IDC_MEDIA_URL, Qt::Key_Return, Qt::NoModifier, Outcome::EndsWithOk, 0},
    {"KeypadEnterInPageUrl", IDC_PAGE_URL, Qt::Key_Enter, Qt::KeypadModifier, Outcome::EndsWithOk, 0},
    {"EnterOnButton", IDC_READ_URL, Qt::Key_Return, Qt::NoModifier, Outcome::ReadsUrl, 0},
    {"SpaceOnButton", IDC_READ_URL, Qt::Key_Space, Qt::NoModifier, Outcome::ReadsUrl, 0},
    {"EscapeInPageUrl", IDC_PAGE_URL, Qt::Key_Escape, Qt::NoModifier, Outcome::EndsWithCancel, 0},
    {"EscapeInMediaUrl", IDC_MEDIA_URL, Qt::Key_Escape, Qt::NoModifier, Outcome::EndsWithCancel, 0},
    {"EscapeOnButton", IDC_READ_URL, Qt::Key_Escape, Qt::NoModifier, Outcome::EndsWithCancel, 0},
    {"F1InPageUrl", IDC_PAGE_URL, Qt::Key_F1, Qt::NoModifier, Outcome::ShowsHelpBox, 0},
    {"F1OnButton", IDC_READ_URL, Qt::Key_F1, Qt::NoModifier, Outcome::ShowsHelpBox, 0},
    {"TabFromPageUrl", IDC_PAGE_URL, Qt::Key_Tab, Qt::NoModifier, Outcome::FocusMoves, IDC_MEDIA_URL},
    {"TabFromMediaUrl", IDC_MEDIA_URL, Qt::Key_Tab, Qt::NoModifier, Outcome::FocusMoves, IDC_READ_URL},
    {"TabWrapsFromButton", IDC_READ_URL, Qt::Key_Tab, Qt::NoModifier, Outcome::FocusMoves, IDC_PAGE_URL},
    {"ShiftTabWrapsFromPageUrl", IDC_PAGE_URL, Qt::Key_Tab, Qt::ShiftModifier, Outcome::FocusMoves, IDC_READ_URL},
    {"ShiftTabFromButton", IDC_READ_URL, Qt::Key_Tab, Qt::ShiftModifier, Outcome::FocusMoves, IDC_MEDIA_URL},
    {"ShiftTabFromMediaUrl", IDC_MEDIA_URL, Qt::Key_Tab, Qt::ShiftModifier, Outcome::FocusMoves, IDC_PAGE_URL},
};

class MainWindowKeys : public testing::TestWithParam<KeyCase> {
protected:
    quarntest::LoopbackServer m_server;
};

TEST_P(MainWindowKeys, ActAsTheDialogManagerDoes)
{
    const KeyCase& c = GetParam();
    m_server.SetPage("/track", quarntest::Response::Text("<p>\nplayer({file: 'k3y', x})\n</p>\n"));
    const QString pageUrl = QString::fromStdString(m_server.Url("/track"));

    CGetQuarnMusicFileDlg dlg;
    uitest::SeenBox box;
    const INT_PTR nResult = RunDialog(dlg, [&](QDialog& window) {
        uitest::SetText(window, IDC_PAGE_URL, pageUrl);
        Control(window, c.nFocus)->setFocus();
        ASSERT_EQ(window.focusWidget(), Control(window, c.nFocus));
        box = uitest::CloseBoxesDuring([&] { QTest::keyClick(window.focusWidget(), c.key, c.modifiers); });
        if (c.outcome == Outcome::FocusMoves) {
            EXPECT_EQ(window.focusWidget(), Control(window, c.nFocusAfter));
        }
        if (c.outcome == Outcome::ReadsUrl) {
            EXPECT_EQ(uitest::Utf8(uitest::Text(window, IDC_MEDIA_URL)), "http://" QUARN_MEDIA_HOST "/djmusic/k3y.mp4");
        }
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
        EXPECT_EQ(nResult, uitest::kEndedByHarness);
        break;
    }
    EXPECT_EQ(box.bShown, c.outcome == Outcome::ShowsHelpBox);
    if (c.outcome == Outcome::ShowsHelpBox) {
        EXPECT_EQ(uitest::Utf8(box.text), "启动帮助失败。");
        EXPECT_EQ(uitest::Utf8(box.title), AfxGetApp()->GetAppName().GetString());
    }
    EXPECT_EQ(m_server.Requests().size(), c.outcome == Outcome::ReadsUrl ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Table, MainWindowKeys, testing::ValuesIn(kKeys),
                         [](const testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.name); });

TEST(MainWindowClose, TheCloseButtonEndsWithCancel)
{
    // The window manager's close (the caption's button, Alt+F4, the window menu) arrives
    // as a close request to the window.
    CGetQuarnMusicFileDlg dlg;
    const INT_PTR nResult = RunDialog(dlg, [&](QDialog& window) { window.close(); });
    EXPECT_EQ(nResult, IDCANCEL);
}

} // namespace
