// The main window as it opens: the template laid out in dialog units, its texts,
// its frame and where it stands.
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

#include <gtest/gtest.h>

#include "UiTestSupport.h"
#include "framework/qt/QtBackend.h"
#include "framework/ui/DialogTemplate.h"
#include "res/resource.h"
#include "ui/GetQuarnMusicFileDlg.h"

using uitest::Control;
using uitest::RunDialog;
using uitest::Utf8;

namespace {

// One expected control, its position and size in dialog units. The order of kItems is the
// template's order, which the first test relies on.
struct ItemCase {
    int nID;
    const char* pszClass;
    const char* pszText;
    short x, y, cx, cy;
    DWORD dwStyle;
};

// The template as the window must be built: values with their meaning spelled out
// once more in numbers, so that a wrong flag in the resource shows.
constexpr ItemCase kItems[] = {
    {IDC_PAGE_URL, "Edit", "", 51, 8, 159, 14, 0x50810080},
    {IDC_STATIC, "Static", "网页URL：", 14, 11, 34, 8, 0x50020000},
    {IDC_MEDIA_URL, "Edit", "", 51, 27, 159, 14, 0x50810080},
    {IDC_STATIC, "Static", "音乐URL：", 15, 30, 34, 8, 0x50020000},
    {IDC_READ_URL, "Button", "读取URL", 211, 17, 50, 14, 0x50010000},
};

// Converts a rectangle in dialog units to the pixels a widget should occupy. The edges are mapped,
// not the width and height, because the framework's own mapping works on a RECT.
QRect Pixels(const AFX_BASEUNITS& units, int x, int y, int cx, int cy)
{
    RECT rect = {x, y, x + cx, y + cy};
    AfxMapDialogRect(rect, units);
    // RECT's right and bottom lie just outside the area, while a QRect made from two points
    // includes the second. Left 0 and right 100 must become the columns 0 to 99, hence the 1 taken
    // off; without it each rectangle would be a pixel too wide and too high.
    return QRect(QPoint(static_cast<int>(rect.left), static_cast<int>(rect.top)),
                 QPoint(static_cast<int>(rect.right) - 1, static_cast<int>(rect.bottom) - 1));
}

TEST(MainWindowTemplate, HoldsTheWindowAndItsItems)
{
    const AFX_DLGTEMPLATE* pTemplate = AfxFindDialogTemplate(IDD_MAIN_DIALOG);
    ASSERT_NE(pTemplate, nullptr);
    EXPECT_EQ(pTemplate->dwStyle, 0x90CA00C8u);
    EXPECT_EQ(pTemplate->dwExStyle, 0x00040000u);
    EXPECT_EQ(pTemplate->x, 0);
    EXPECT_EQ(pTemplate->y, 0);
    EXPECT_EQ(pTemplate->cx, 268);
    EXPECT_EQ(pTemplate->cy, 50);
    EXPECT_STREQ(pTemplate->lpszCaption, "获取Quarn音乐文件：By Orvik Peldra");
    EXPECT_EQ(pTemplate->wPointSize, 9);
    EXPECT_STREQ(pTemplate->lpszFaceName, "MS Shell Dlg");
    // An ASSERT, since the loop indexes kItems by the template's item count and must not run past
    // its end.
    ASSERT_EQ(pTemplate->nItems, static_cast<int>(std::size(kItems)));
    for (int i = 0; i < pTemplate->nItems; ++i) {
        const AFX_DLGITEM& item = pTemplate->pItems[i];
        const ItemCase& want = kItems[i];
        // Adds the item's index to the message of any check below that fails.
        SCOPED_TRACE(i);
        EXPECT_EQ(item.nID, want.nID);
        EXPECT_STREQ(item.lpszClass, want.pszClass);
        EXPECT_STREQ(item.lpszText, want.pszText);
        EXPECT_EQ(item.x, want.x);
        EXPECT_EQ(item.y, want.y);
        EXPECT_EQ(item.cx, want.cx);
        EXPECT_EQ(item.cy, want.cy);
        EXPECT_EQ(item.dwStyle, want.dwStyle);
    }
}

TEST(MainWindow, OpensLaidOutInDialogUnitsOfItsFont)
{
    CGetQuarnMusicFileDlg dlg;
    RunDialog(dlg, [&](QDialog& window) {
        // The units come from the font the window really has, so the expected geometry follows
        // whatever face this machine supplies. The bounds below catch units that are plainly
        // wrong, which the comparisons alone would not, as both sides use the same units.
        const AFX_BASEUNITS units = AfxQtBaseUnits(window.font());
        // A 9-point face at any usual resolution: a few pixels per character.
        EXPECT_GE(units.cxChar, 4);
        EXPECT_LE(units.cxChar, 16);
        EXPECT_GE(units.cyChar, 9);
        EXPECT_LE(units.cyChar, 32);
        EXPECT_EQ(window.font().pointSize(), 9);

        // size() leaves out the frame, so the template's 268 by 50 units describe the area inside
        // it.
        EXPECT_EQ(window.size(), Pixels(units, 0, 0, 268, 50).size());
        for (const ItemCase& item : kItems) {
            // Looking up a shared id cannot tell the two labels apart, so they are left to the
            // search by position below.
            if (item.nID == IDC_STATIC)
                continue;
            SCOPED_TRACE(item.nID);
            QWidget* pControl = Control(window, item.nID);
            ASSERT_NE(pControl, nullptr);
            EXPECT_EQ(pControl->geometry(), Pixels(units, item.x, item.y, item.cx, item.cy));
            EXPECT_EQ(Utf8(uitest::Text(window, item.nID)), item.pszText);
        }
        // The labels, by position: both share the id IDC_STATIC.
        int nLabels = 0;
        // Compares each direct child with both label rectangles. A label that is missing or
        // displaced matches nothing, and the count stays below 2.
        for (QWidget* pChild : window.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            for (const ItemCase& item : kItems) {
                if (item.nID == IDC_STATIC && pChild->geometry() == Pixels(units, item.x, item.y, item.cx, item.cy)) {
                    ++nLabels;
                    // A label must not take the focus, or Tab would stop on it.
                    EXPECT_EQ(pChild->focusPolicy(), Qt::NoFocus);
                }
            }
        }
        EXPECT_EQ(nLabels, 2);
        EXPECT_EQ(Utf8(window.windowTitle()), "获取Quarn音乐文件：By Orvik Peldra");
    });
}

TEST(MainWindow, StartsIdleCentredAndOfFixedSize)
{
    CGetQuarnMusicFileDlg dlg;
    RunDialog(dlg, [&](QDialog& window) {
        EXPECT_EQ(window.focusWidget(), Control(window, IDC_PAGE_URL));
        EXPECT_TRUE(uitest::Text(window, IDC_PAGE_URL).isEmpty());
        EXPECT_TRUE(uitest::Text(window, IDC_MEDIA_URL).isEmpty());
        EXPECT_TRUE(window.isModal());

        // Equal minimum and maximum sizes are what keep the user from resizing the window.
        EXPECT_EQ(window.minimumSize(), window.size());
        EXPECT_EQ(window.maximumSize(), window.size());
        const Qt::WindowFlags flags = window.windowFlags();
        EXPECT_TRUE(flags & Qt::WindowMinimizeButtonHint);
        EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
        EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
        EXPECT_TRUE(flags & Qt::WindowTitleHint);

        const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
        // The frame cannot always be centred exactly. A frame 301 wide on a screen 800 wide starts
        // at 249 or 250, which puts its centre at 399 or 400, while the screen's is (0 + 799) / 2
        // = 399. One pixel of difference is therefore accepted.
        EXPECT_LE(std::abs(window.frameGeometry().center().x() - work.center().x()), 1);
        EXPECT_LE(std::abs(window.frameGeometry().center().y() - work.center().y()), 1);

        auto* pButton = qobject_cast<QPushButton*>(Control(window, IDC_READ_URL));
        ASSERT_NE(pButton, nullptr);
        // Qt makes a push button in a dialog autoDefault unless told otherwise, and Enter in an
        // edit box would then click it. Both properties have to be off for Enter to keep its own
        // meaning.
        EXPECT_FALSE(pButton->isDefault());
        EXPECT_FALSE(pButton->autoDefault());
        EXPECT_FALSE(window.windowIcon().isNull());
    });
}

} // namespace
