// How the framework reports an exception that leaves a command handler: the text,
// the icon, the modality, the owner, and what stays of the window afterwards.
#include <QTest>

#include <functional>
#include <new>

#include <gtest/gtest.h>

#include "UiTestSupport.h"
#include "framework/CodePage.h"
#include "framework/Exceptions.h"
#include "framework/ui/DialogEx.h"
#include "framework/ui/WinApp.h"
#include "res/resource.h"

using uitest::Control;
using uitest::RunDialog;
using uitest::Text;
using uitest::Utf8;

namespace {

// An exception with a description chosen by the test.
class CDescribedException : public CException {
public:
    explicit CDescribedException(CString description) : m_description(std::move(description)) {}

protected:
    BOOL GetDescription(CString& strDescription) const override
    {
        // TRUE says there is a description even when it is empty, which is what sets the
        // EmptyDescription case apart from NoDescription.
        strDescription = m_description;
        return TRUE;
    }

private:
    CString m_description;
};

// The main window's template with a Read URL command that raises what the test says.
class CRaisingDlg : public CDialogEx {
public:
    explicit CRaisingDlg(std::function<void()> raise) : CDialogEx(IDD_MAIN_DIALOG), m_raise(std::move(raise)) {}

protected:
    // The exception leaves through this handler, so whatever dispatches the message map has to
    // deal with it.
    afx_msg void OnReadUrl() { m_raise(); }

    DECLARE_MESSAGE_MAP()

    std::function<void()> m_raise;
};

BEGIN_MESSAGE_MAP(CRaisingDlg, CDialogEx)
    ON_BN_CLICKED(IDC_READ_URL, &CRaisingDlg::OnReadUrl)
END_MESSAGE_MAP()

struct RaiseCase {
    // One exception and the report expected for it. When bBox is false no box may appear, and
    // text, icon and modality are not compared.
    const char* name;
    std::function<void()> raise;
    bool bBox;
    std::string text;
    QMessageBox::Icon icon;
    Qt::WindowModality modality;
};

// GoogleTest finds this by argument-dependent lookup and shows the case's name in its messages
// rather than the bytes of the struct.
void PrintTo(const RaiseCase& c, std::ostream* os)
{
    *os << c.name;
}

// Longer than the 511 bytes a report shows, so the DescriptionOf600Bytes case sees the text cut.
const std::string k600(600, 'd');

// Both ways of running out of memory must give the same application-modal warning. The other
// reported cases are critical and modal to the window alone, and a CUserException is passed over
// in silence.
const RaiseCase kRaises[] = {
    {"MemoryException", [] { AfxThrowMemoryException(); }, true, "内存不足。", QMessageBox::Warning,
     Qt::ApplicationModal},
    {"BadAlloc", [] { throw std::bad_alloc(); }, true, "内存不足。", QMessageBox::Warning, Qt::ApplicationModal},
    {"UserException", [] { throw CUserException(); }, false, "", QMessageBox::NoIcon, Qt::NonModal},
    {"NoDescription", [] { throw CException(); }, true, "出现内部应用程序错误。", QMessageBox::Critical,
     Qt::WindowModal},
    {"FileError", [] { AfxThrowFileException(CFileException::accessDenied, 13, CString("/srv/page.html")); }, true,
     "拒绝访问 /srv/page.html。", QMessageBox::Critical, Qt::WindowModal},
    {"FileErrorWithoutName", [] { AfxThrowFileException(CFileException::fileNotFound, 2, CString()); }, true,
     "没有找到 未命名的文件。", QMessageBox::Critical, Qt::WindowModal},
    {"DescriptionOf600Bytes", [] { throw CDescribedException(CString(k600)); }, true, std::string(511, 'd'),
     QMessageBox::Critical, Qt::WindowModal},
    {"EmptyDescription", [] { throw CDescribedException(CString()); }, true, "", QMessageBox::Critical,
     Qt::WindowModal},
};

class RaisedFromReadUrl : public testing::TestWithParam<RaiseCase> {};

TEST_P(RaisedFromReadUrl, IsReportedAndTheWindowGoesOn)
{
    const RaiseCase& c = GetParam();
    CRaisingDlg dlg(c.raise);
    RunDialog(dlg, [&](QDialog& window) {
        // Both boxes are filled before the click so that the checks at the end can tell whether
        // the window kept its contents. The non-ASCII text also shows that it came through
        // unchanged.
        uitest::SetText(window, IDC_PAGE_URL, QStringLiteral("网页 typed"));
        uitest::SetText(window, IDC_MEDIA_URL, QStringLiteral("音乐 held"));
        const uitest::SeenBox box = uitest::CloseBoxesDuring(
            [&] { QTest::mouseClick(Control(window, IDC_READ_URL), Qt::LeftButton); });
        // A failed ASSERT returns from this lambda only, not from the test body, and skips the
        // comparisons below.
        ASSERT_EQ(box.bShown, c.bBox);
        if (c.bBox) {
            // Exactly one box: an exception reported at two levels would show two.
            EXPECT_EQ(box.nShown, 1);
            EXPECT_EQ(Utf8(box.text), c.text);
            EXPECT_EQ(box.icon, c.icon);
            EXPECT_EQ(box.modality, c.modality);
            EXPECT_EQ(Utf8(box.title), AfxGetApp()->GetAppName().GetString());
            // The owner must be the dialog itself, as a window-modal box blocks the window it
            // belongs to.
            EXPECT_EQ(box.pParent, &window);
        }
        // Checked for silent exceptions too: none of the cases may close the window or change what
        // was typed.
        EXPECT_TRUE(window.isVisible());
        EXPECT_EQ(Utf8(Text(window, IDC_PAGE_URL)), "网页 typed");
        EXPECT_EQ(Utf8(Text(window, IDC_MEDIA_URL)), "音乐 held");
    });
}

INSTANTIATE_TEST_SUITE_P(Table, RaisedFromReadUrl, testing::ValuesIn(kRaises),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RaisedFromReadUrlUnderGbk, CutBeforeADoubleByteCharacter)
{
    // Under a double-byte code page the 511th byte may open a character: the text ends
    // before it rather than show half of it.
    const UINT nSaved = AfxGetCodePageInForce();
    // The code page in force outlives this test, so the old one is put back before the first
    // assertion that could return early.
    AfxSetCodePageInForce(936);
    // 510 single bytes put the lead byte at position 511 and its trail byte at 512. A plain cut
    // after 511 bytes would keep the lead byte alone, so the expected text is the 510 letters.
    std::string description(510, 'g');
    description += "\xC4\xE3"; // 你 in GBK: lead byte at 511
    description += std::string(100, 'g');
    CRaisingDlg dlg([&] { throw CDescribedException(CString(description)); });
    // Declared outside the lambda so that the result can be checked after the dialog has ended and
    // the code page is restored.
    uitest::SeenBox box;
    RunDialog(dlg, [&](QDialog& window) {
        box = uitest::CloseBoxesDuring([&] { QTest::mouseClick(Control(window, IDC_READ_URL), Qt::LeftButton); });
    });
    AfxSetCodePageInForce(nSaved);
    ASSERT_TRUE(box.bShown);
    EXPECT_EQ(Utf8(box.text), std::string(510, 'g'));
}

} // namespace
