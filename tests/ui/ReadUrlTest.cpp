// The Read URL command against a loopback server and real files: what reaches the
// boxes, and what the error box says when the page cannot be read.
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "LoopbackServer.h"
#include "ScopedEnv.h"
#include "TempFiles.h"
#include "UiTestSupport.h"
#include "framework/CodePage.h"
#include "framework/Exceptions.h"
#include "link/MediaHost.h"
#include "link/ResolveMediaLink.h"
#include "res/resource.h"
#include "framework/ui/WinApp.h"
#include "ui/GetQuarnMusicFileDlg.h"

using uitest::Control;
using uitest::RunDialog;
using uitest::Text;
using uitest::Utf8;

namespace {

// The command has to build exactly this address from the first player entry of the /track page:
// 'a1b2' becomes the file name. The page's second entry, 'zzzz', has to be ignored.
const std::string kLink = "http://" QUARN_MEDIA_HOST "/djmusic/a1b2.mp4";

void ClickReadUrl(QDialog& window)
{
    // A box opened by the command keeps this call from returning until the box is closed, so
    // clicks that may fail belong inside CloseBoxesDuring.
    QTest::mouseClick(Control(window, IDC_READ_URL), Qt::LeftButton);
}

// What the framework must show for a URL that fails: the description of the exception
// that resolving it raises, or the internal-failure text when it has none.
std::string DescriptionOfFailure(const std::string& url)
{
    // Resolves the URL directly, without the dialog, so the expected text follows whatever the
    // exception says on this system instead of a copy written in the test.
    try {
        CPageReader reader;
        CMediaLinkScanner scanner(QUARN_MEDIA_HOST, AfxGetCodePageInForce());
        CString link;
        ResolveMediaLink(reader, CString(url), scanner, link);
    } catch (const CException& e) {
        char text[512];
        if (e.GetErrorMessage(text, sizeof text))
            return AfxToUtf8(CString(text));
        return "出现内部应用程序错误。";
    }
    // A marker, not a message: the caller asserts against it, so a URL that resolves after all
    // stops the test before any texts are compared.
    return "(no failure)";
}

class ReadUrl : public testing::Test {
protected:
    void SetUp() override
    {
        // Two player lines in one script: only the first may be taken, which makes the order of
        // these lines part of the test.
        m_server.SetPage("/track", quarntest::Response::Text("<html>\n<script>\nplayer({file: 'a1b2', auto: 1});\n"
                                                             "other({file: 'zzzz', auto: 1});\n</script>\n"));
        m_server.SetPage("/plain", quarntest::Response::Text("<html>\n<p>no player here</p>\n</html>\n"));
    }

    QString Url(const char* path) const { return QString::fromStdString(m_server.Url(path)); }

    // GoogleTest builds a new fixture for each test, so the list of requests starts empty and the
    // exact counts below hold whatever ran before.
    quarntest::LoopbackServer m_server;
};

struct FoundCase {
    const char* name;
    // UTF-8 text put into the media box before the click, which the found link must replace
    // completely.
    const char* mediaBefore;
};

class ReadUrlFound : public ReadUrl, public testing::WithParamInterface<FoundCase> {};

TEST_P(ReadUrlFound, ReplacesTheMediaBoxAndLeavesThePageBox)
{
    CGetQuarnMusicFileDlg dlg;
    RunDialog(dlg, [&](QDialog& window) {
        uitest::SetText(window, IDC_PAGE_URL, Url("/track"));
        uitest::SetText(window, IDC_MEDIA_URL, QString::fromUtf8(GetParam().mediaBefore));
        const uitest::SeenBox box = uitest::CloseBoxesDuring([&] { ClickReadUrl(window); });
        EXPECT_FALSE(box.bShown);
        EXPECT_EQ(Utf8(Text(window, IDC_MEDIA_URL)), kLink);
        EXPECT_EQ(Text(window, IDC_PAGE_URL), Url("/track"));
    });
    // Must be an ASSERT: the next lines index the first request, which does not exist if the click
    // fetched nothing.
    ASSERT_EQ(m_server.Requests().size(), 1u);
    EXPECT_EQ(m_server.Requests()[0].method, "GET");
    EXPECT_EQ(m_server.Requests()[0].target, "/track");
}

INSTANTIATE_TEST_SUITE_P(Table, ReadUrlFound,
                         testing::Values(FoundCase{"Empty", ""}, FoundCase{"TypedByTheUser", "我输入的文字 typed"},
                                         FoundCase{"EarlierLink", "http://" QUARN_MEDIA_HOST "/djmusic/old.mp4"},
                                         FoundCase{"LongerThanTheLink", "http://example.invalid/a/very/long/"
                                                                        "address/that/outgrows/the/link.mp4"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ReadUrl, PageWithoutLinkLeavesTheMediaBoxAndShowsNoBox)
{
    CGetQuarnMusicFileDlg dlg;
    RunDialog(dlg, [&](QDialog& window) {
        uitest::SetText(window, IDC_PAGE_URL, Url("/track"));
        ClickReadUrl(window);
        // Inside the lambda a failing ASSERT leaves only the script; RunDialog then ends the
        // dialog and the test goes on to the request count. The check itself makes sure that a
        // link is there to be kept.
        ASSERT_EQ(Utf8(Text(window, IDC_MEDIA_URL)), kLink);

        // A link of another page stays when this page has none.
        uitest::SetText(window, IDC_PAGE_URL, Url("/plain"));
        const uitest::SeenBox box = uitest::CloseBoxesDuring([&] { ClickReadUrl(window); });
        EXPECT_FALSE(box.bShown);
        EXPECT_EQ(Utf8(Text(window, IDC_MEDIA_URL)), kLink);
        EXPECT_EQ(Text(window, IDC_PAGE_URL), Url("/plain"));
    });
    EXPECT_EQ(m_server.Requests().size(), 2u);
}

TEST_F(ReadUrl, SamePageTwiceFetchesTwice)
{
    CGetQuarnMusicFileDlg dlg;
    RunDialog(dlg, [&](QDialog& window) {
        uitest::SetText(window, IDC_PAGE_URL, Url("/track"));
        ClickReadUrl(window);
        // Overwriting the link makes the check below prove that the second click wrote it;
        // otherwise the first click's result would still satisfy it.
        uitest::SetText(window, IDC_MEDIA_URL, QStringLiteral("cleared by hand"));
        ClickReadUrl(window);
        EXPECT_EQ(Utf8(Text(window, IDC_MEDIA_URL)), kLink);
    });
    // Two requests for one URL show that the page is fetched anew and not remembered from the
    // first click.
    EXPECT_EQ(m_server.Requests().size(), 2u);
}

TEST_F(ReadUrl, SendsTheApplicationNameAsAgent)
{
    CGetQuarnMusicFileDlg dlg;
    RunDialog(dlg, [&](QDialog& window) {
        uitest::SetText(window, IDC_PAGE_URL, Url("/track"));
        ClickReadUrl(window);
    });
    ASSERT_EQ(m_server.Requests().size(), 1u);
    EXPECT_EQ(m_server.Requests()[0].Header("User-Agent"), AfxGetApp()->GetAppName().GetString());
}

// The texts are functions because the temporary directory and the closed port exist only once the
// test runs, while the table is built before that.
struct FailureCase {
    const char* name;
    // The page URL that fails, made with the fixture's temporary directory and a port
    // on which nothing listens.
    std::function<std::string(const quarntest::TempDir&, const std::string& closedBase)> url;
    // The exact text when the test knows it; empty: the exception's own description.
    std::function<std::string(const quarntest::TempDir&, const std::string& closedBase)> expectedText;
    // The page goes through http_proxy at the closed port, which then is the proxy's.
    bool bThroughClosedProxy = false;
};

// GoogleTest finds this overload by the argument's type and uses it to show the parameter in its
// messages.
void PrintTo(const FailureCase& c, std::ostream* os)
{
    *os << c.name;
}

// A nullptr in the expectedText place makes an empty std::function, which tests as false and
// selects DescriptionOfFailure.
const FailureCase kFailures[] = {
    {"UnreachableHost", [](const quarntest::TempDir&, const std::string& closed) { return closed + "/track"; }, nullptr},
    {"EmptyUrl", [](const quarntest::TempDir&, const std::string&) { return std::string(); }, nullptr},
    {"MissingFile",
     [](const quarntest::TempDir& dir, const std::string&) { return quarntest::FileUrl(dir.Path() / "missing.html"); },
     [](const quarntest::TempDir& dir, const std::string&) {
         return "没有找到 " + (dir.Path() / "missing.html").string() + "。";
     }},
    // The box says the proxy refused, with its host and port, not that the server did.
    {"ProxyRefuses", [](const quarntest::TempDir&, const std::string&) { return std::string("http://quarn.test/track"); },
     [](const quarntest::TempDir&, const std::string& closed) {
         return "无法连接到代理服务器 " + closed.substr(closed.find("//") + 2) + "。";
     },
     true},
};

class ReadUrlFails : public ReadUrl, public testing::WithParamInterface<FailureCase> {};

TEST_P(ReadUrlFails, ShowsTheErrorBoxKeepsTheBoxesAndWorksAgain)
{
    const FailureCase& c = GetParam();
    quarntest::TempDir dir;
    std::string closedBase;
    {
        // The server lives only in this block. Its address is kept after its destructor has run,
        // which leaves a port that was valid but has no listener.
        quarntest::LoopbackServer gone;
        closedBase = gone.Url("");
    }
    const std::string failingUrl = c.url(dir, closedBase);
    // Has to stand before the expected text is computed and last until the dialog is done, so that
    // the direct attempt and the click see the same proxy setting.
    const quarntest::ScopedEnv proxy("http_proxy", c.bThroughClosedProxy ? closedBase.c_str() : nullptr);
    const std::string expected = c.expectedText ? c.expectedText(dir, closedBase) : DescriptionOfFailure(failingUrl);
    ASSERT_NE(expected, "(no failure)");

    CGetQuarnMusicFileDlg dlg;
    RunDialog(dlg, [&](QDialog& window) {
        uitest::SetText(window, IDC_PAGE_URL, QString::fromStdString(failingUrl));
        uitest::SetText(window, IDC_MEDIA_URL, QStringLiteral("held before"));
        const uitest::SeenBox box = uitest::CloseBoxesDuring([&] { ClickReadUrl(window); });
        // Without a box the fields of SeenBox keep their defaults, so the checks below would only
        // add misleading failures.
        ASSERT_TRUE(box.bShown);
        EXPECT_EQ(box.nShown, 1);
        EXPECT_EQ(Utf8(box.text), expected);
        EXPECT_FALSE(box.text.isEmpty());
        EXPECT_EQ(box.icon, QMessageBox::Critical);
        EXPECT_EQ(Utf8(box.title), AfxGetApp()->GetAppName().GetString());
        // Compares addresses only: the box must belong to this dialog, and the modality below must
        // block that window alone.
        EXPECT_EQ(box.pParent, &window);
        EXPECT_EQ(box.modality, Qt::WindowModal);

        EXPECT_TRUE(window.isVisible());
        EXPECT_EQ(Utf8(Text(window, IDC_PAGE_URL)), failingUrl);
        EXPECT_EQ(Utf8(Text(window, IDC_MEDIA_URL)), "held before");

        // The window works on: the next command reads a page.
        uitest::SetText(window, IDC_PAGE_URL, Url("/track"));
        // In the ProxyRefuses case http_proxy still names the closed port here, so this read also
        // depends on the loopback server being reached without the proxy.
        const uitest::SeenBox again = uitest::CloseBoxesDuring([&] { ClickReadUrl(window); });
        EXPECT_FALSE(again.bShown);
        EXPECT_EQ(Utf8(Text(window, IDC_MEDIA_URL)), kLink);
    });
}

INSTANTIATE_TEST_SUITE_P(Table, ReadUrlFails, testing::ValuesIn(kFailures),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ReadUrl, ConnectionBrokenAfterSomeLinesLeavesTheMediaBox)
{
    quarntest::Response cut = quarntest::Response::Text("<html>\n<p>one</p>\n<p>two</p>\n");
    // The response breaks off after these lines. None of them holds a link, so the click has to
    // end in the error box and not in the silent result of a page without one.
    cut.bCut = true;
    m_server.SetPage("/cut", cut);
    CGetQuarnMusicFileDlg dlg;
    RunDialog(dlg, [&](QDialog& window) {
        uitest::SetText(window, IDC_PAGE_URL, Url("/cut"));
        uitest::SetText(window, IDC_MEDIA_URL, QStringLiteral("held before"));
        const uitest::SeenBox box = uitest::CloseBoxesDuring([&] { ClickReadUrl(window); });
        EXPECT_TRUE(box.bShown);
        EXPECT_EQ(box.icon, QMessageBox::Critical);
        EXPECT_EQ(Utf8(Text(window, IDC_MEDIA_URL)), "held before");
    });
}

} // namespace
