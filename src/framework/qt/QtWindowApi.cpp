// The window-layer API on Qt Widgets.
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QUrl>

#include <cstring>
#include <map>
#include <memory>

#include "QtBackend.h"
#include "QtDialogWindow.h"
#include "QtText.h"
#include "framework/ui/WindowApi.h"

// The handle is the widget's own address, so no table is kept, null maps to null, and a handle is
// valid just as long as its widget lives.
QWidget* AfxQtWidgetFromHandle(HWND hWnd)
{
    return reinterpret_cast<QWidget*>(hWnd);
}

HWND AfxQtHandleFromWidget(QWidget* pWidget)
{
    return reinterpret_cast<HWND>(pWidget);
}

// Builds a family list that Qt tries in order: the template's face first if it names a real font,
// then the CJK faces. A null face name counts as empty, and a point size of 0 becomes 9.
QFont AfxQtDialogFont(const AFX_DLGTEMPLATE& dlgTemplate)
{
    QFont font;
    QStringList families;
    const QString strFace = QString::fromUtf8(dlgTemplate.lpszFaceName != nullptr ? dlgTemplate.lpszFaceName : "");
    // "MS Shell Dlg" names the system's dialog face, not a font file; any other face
    // is tried first. Chinese texts need a face with CJK glyphs.
    if (!strFace.isEmpty() && !strFace.startsWith(QLatin1String("MS Shell Dlg"), Qt::CaseInsensitive))
        families << strFace;
    families << QStringLiteral("WenQuanYi Micro Hei") << QStringLiteral("Noto Sans CJK SC")
             << QStringLiteral("Noto Sans SC") << QStringLiteral("Source Han Sans SC")
             << QStringLiteral("Droid Sans Fallback");
    font.setFamilies(families);
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(dlgTemplate.wPointSize > 0 ? dlgTemplate.wPointSize : 9);
    return font;
}

AFX_BASEUNITS AfxQtBaseUnits(const QFont& font)
{
    const QFontMetrics metrics(font);
    // All 52 letters are measured in one string, because AfxAverageCharWidth expects that total
    // and not the width of one letter.
    const int nWidth = metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    return AFX_BASEUNITS{AfxAverageCharWidth(nWidth), metrics.height()};
}

namespace {

// Null both for a null handle and for a widget that is not a dialog window, such as a child
// control, so callers need just one test. The cast reads the object, so the widget must still
// exist.
CQtDialogWindow* DialogFromHandle(HWND hWnd)
{
    return dynamic_cast<CQtDialogWindow*>(AfxQtWidgetFromHandle(hWnd));
}

// Picks the text property by widget type; push buttons, check boxes and radio buttons all match as
// QAbstractButton. SetWindowTextA tests the same types, so what it writes is what is read here.
// The pointer must not be null.
QString WidgetText(const QWidget* pWidget)
{
    if (const auto* pEdit = qobject_cast<const QLineEdit*>(pWidget))
        return pEdit->text();
    if (const auto* pLabel = qobject_cast<const QLabel*>(pWidget))
        return pLabel->text();
    if (const auto* pButton = qobject_cast<const QAbstractButton*>(pWidget))
        return pButton->text();
    return pWidget->windowTitle();
}

} // namespace

namespace afxwin {

INT_PTR RunModalDialog(const AFX_DLGTEMPLATE& dlgTemplate, HWND hWndParent, CWnd* pWnd)
{
    // Widgets cannot be built without a QApplication, so this reports -1, the value
    // CDialog::DoModal gives when no window was created.
    if (qApp == nullptr)
        return -1;
    // The window is owned here and destroyed on return, once RunModal has given its result; its
    // handle is dead from then on, which is why CDialog::DoModal detaches afterwards.
    auto pWindow = std::make_unique<CQtDialogWindow>(dlgTemplate, AfxQtWidgetFromHandle(hWndParent), pWnd);
    return pWindow->RunModal();
}

BOOL EndDialog(HWND hDlg, INT_PTR nResult)
{
    CQtDialogWindow* pDialog = DialogFromHandle(hDlg);
    if (pDialog == nullptr)
        return FALSE;
    pDialog->End(nResult);
    return TRUE;
}

HWND GetDlgItem(HWND hDlg, int nID)
{
    QWidget* pDialog = AfxQtWidgetFromHandle(hDlg);
    if (pDialog == nullptr)
        return nullptr;
    // Searches direct children only: a control nested inside another widget is not found.
    for (QWidget* pChild : pDialog->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        const QVariant id = pChild->property(CQtDialogWindow::kControlIdProperty);
        // An unset property converts to 0, so without the isValid test a search for id 0 would
        // match a child that carries no id.
        if (id.isValid() && id.toInt() == nID)
            return AfxQtHandleFromWidget(pChild);
    }
    return nullptr;
}

int GetDlgCtrlID(HWND hWnd)
{
    const QWidget* pWidget = AfxQtWidgetFromHandle(hWnd);
    // Gives 0 for a null handle and also for a widget without an id; callers cannot tell the two
    // apart.
    return pWidget != nullptr ? pWidget->property(CQtDialogWindow::kControlIdProperty).toInt() : 0;
}

BOOL IsIconic(HWND hWnd)
{
    const QWidget* pWidget = AfxQtWidgetFromHandle(hWnd);
    return pWidget != nullptr && pWidget->isMinimized();
}

BOOL GetClientRect(HWND hWnd, RECT* pRect)
{
    const QWidget* pWidget = AfxQtWidgetFromHandle(hWnd);
    if (pWidget == nullptr || pRect == nullptr)
        return FALSE;
    *pRect = RECT{0, 0, pWidget->width(), pWidget->height()};
    return TRUE;
}

int GetWindowTextLengthA(HWND hWnd)
{
    const QWidget* pWidget = AfxQtWidgetFromHandle(hWnd);
    // Measures the text after conversion to the code page, not in QString characters, so it agrees
    // with what GetWindowTextA copies: a buffer of this length plus one holds the whole text.
    return pWidget != nullptr ? AfxQtCString(WidgetText(pWidget)).GetLength() : 0;
}

int GetWindowTextA(HWND hWnd, LPSTR lpszString, int nMaxCount)
{
    const QWidget* pWidget = AfxQtWidgetFromHandle(hWnd);
    // With no room even for the terminator the buffer is left untouched. A null handle, by
    // contrast, goes on and yields an empty string.
    if (lpszString == nullptr || nMaxCount <= 0)
        return 0;
    const CString strText = pWidget != nullptr ? AfxQtCString(WidgetText(pWidget)) : CString();
    // One place is kept for the terminator: with nMaxCount 8, a text of length 10 is cut to 7 and
    // the result is 7.
    const int nCopy = qMin(strText.GetLength(), nMaxCount - 1);
    std::memcpy(lpszString, strText.GetString(), static_cast<size_t>(nCopy));
    lpszString[nCopy] = '\0';
    return nCopy;
}

BOOL SetWindowTextA(HWND hWnd, LPCSTR lpszString)
{
    QWidget* pWidget = AfxQtWidgetFromHandle(hWnd);
    if (pWidget == nullptr)
        return FALSE;
    // Null is replaced by an empty text, so it clears the widget.
    const QString strText = AfxQtString(lpszString != nullptr ? lpszString : "");
    if (auto* pEdit = qobject_cast<QLineEdit*>(pWidget)) {
        pEdit->setText(strText);
        // A new text shows from its start, as an edit box does.
        pEdit->setCursorPosition(0);
    } else if (auto* pLabel = qobject_cast<QLabel*>(pWidget)) {
        pLabel->setText(strText);
    } else if (auto* pButton = qobject_cast<QAbstractButton*>(pWidget)) {
        pButton->setText(strText);
    } else {
        pWidget->setWindowTitle(strText);
    }
    return TRUE;
}

LRESULT SendMessageA(HWND hWnd, UINT nMsg, WPARAM wParam, LPARAM lParam)
{
    // Only dialog windows have a message procedure here; a message to a child control or to a null
    // handle is dropped and gives 0.
    if (CQtDialogWindow* pDialog = DialogFromHandle(hWnd))
        return pDialog->Dispatch(nMsg, wParam, lParam);
    return 0;
}

LRESULT DefWindowProcA(HWND hWnd, UINT nMsg, WPARAM wParam, LPARAM lParam)
{
    // Reaches the dialog's default handling directly and not through Dispatch, which SendMessageA
    // uses.
    if (CQtDialogWindow* pDialog = DialogFromHandle(hWnd))
        return pDialog->DefaultProc(nMsg, wParam, lParam);
    return 0;
}

int MessageBoxA(HWND hWndOwner, LPCSTR lpszText, LPCSTR lpszCaption, UINT nType)
{
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    switch (nType & MB_ICONMASK) {
    case MB_ICONHAND:
        icon = QMessageBox::Critical;
        break;
    case MB_ICONQUESTION:
        icon = QMessageBox::Question;
        break;
    case MB_ICONEXCLAMATION:
        icon = QMessageBox::Warning;
        break;
    case MB_ICONASTERISK:
        icon = QMessageBox::Information;
        break;
    default:
        break;
    }
    // Two button sets exist: OK with Cancel for MB_OKCANCEL, and a lone OK for every other type.
    const bool bOkCancel = (nType & MB_TYPEMASK) == MB_OKCANCEL;
    QWidget* pOwner = AfxQtWidgetFromHandle(hWndOwner);
    QMessageBox box(icon, AfxQtString(lpszCaption != nullptr ? lpszCaption : ""), AfxQtString(lpszText != nullptr ? lpszText : ""),
                    bOkCancel ? QMessageBox::Ok | QMessageBox::Cancel : QMessageBox::Ok, pOwner);
    // Qt would otherwise guess the format and could render a message containing tags as rich text.
    box.setTextFormat(Qt::PlainText);
    // A system-modal box stops the whole application; any other only its owner.
    box.setWindowModality((nType & MB_SYSTEMMODAL) || pOwner == nullptr ? Qt::ApplicationModal : Qt::WindowModal);
    // Anything but Cancel counts as IDOK, including closing a box whose one button is OK.
    return box.exec() == QMessageBox::Cancel ? IDCANCEL : IDOK;
}

HICON LoadAppIcon(UINT nID)
{
    // The application's icons live in its Qt resources, one folder per icon id with
    // one file per image size.
    static std::map<UINT, std::unique_ptr<QIcon>> s_icons;
    // The first request for an id inserts an empty pointer, which is filled below; later requests
    // reuse it. The handle is the QIcon's address, which stays put while the map grows, and the
    // map owns it, so callers must not delete it.
    std::unique_ptr<QIcon>& pIcon = s_icons[nID];
    if (!pIcon) {
        pIcon = std::make_unique<QIcon>();
        // An id without a folder lists no files. The result is then an empty icon that draws
        // nothing, but the handle is still not null.
        const QDir folder(QStringLiteral(":/icons/%1").arg(nID));
        for (const QString& strFile : folder.entryList(QDir::Files, QDir::Name))
            pIcon->addFile(folder.filePath(strFile));
    }
    return reinterpret_cast<HICON>(pIcon.get());
}

int GetSystemMetrics(int nIndex)
{
    switch (nIndex) {
    case SM_CXICON:
    case SM_CYICON:
        // Width and height share one style metric, so icons are square, and DrawIcon draws at the
        // size callers use to place them.
        return QApplication::style()->pixelMetric(QStyle::PM_LargeIconSize);
    default:
        return 0;
    }
}

HDC BeginPaint(HWND hWnd, PAINTSTRUCT* pPaint)
{
    CQtDialogWindow* pDialog = DialogFromHandle(hWnd);
    // The painter belongs to the dialog window and serves as the HDC. For any other handle it is
    // null, and DrawIcon then returns FALSE.
    QPainter* pPainter = pDialog != nullptr ? pDialog->BeginPaint() : nullptr;
    if (pPaint != nullptr) {
        pPaint->hdc = reinterpret_cast<HDC>(pPainter);
        pPaint->fErase = FALSE;
        // The paint rectangle is the whole client area, not just the part that needs repainting.
        // For a null handle the call fails and leaves rcPaint as it was.
        GetClientRect(hWnd, &pPaint->rcPaint);
    }
    return reinterpret_cast<HDC>(pPainter);
}

// Must follow each BeginPaint on the same window, as CPaintDC's destructor ensures; the
// PAINTSTRUCT is not consulted.
BOOL EndPaint(HWND hWnd, const PAINTSTRUCT*)
{
    if (CQtDialogWindow* pDialog = DialogFromHandle(hWnd))
        pDialog->EndPaint();
    return TRUE;
}

BOOL DrawIcon(HDC hDC, int x, int y, HICON hIcon)
{
    auto* pPainter = reinterpret_cast<QPainter*>(hDC);
    const auto* pIcon = reinterpret_cast<const QIcon*>(hIcon);
    if (pPainter == nullptr || pIcon == nullptr)
        return FALSE;
    const int cx = GetSystemMetrics(SM_CXICON);
    const int cy = GetSystemMetrics(SM_CYICON);
    // QIcon picks the stored image that suits this square and centres it there by default.
    pIcon->paint(pPainter, QRect(x, y, cx, cy));
    return TRUE;
}

BOOL WinHelpA(HWND, LPCSTR lpszHelp, UINT, uintptr_t)
{
    // No help engine here: a help file beside the program opens with the desktop's
    // handler for it, when there is one.
    if (lpszHelp == nullptr)
        return FALSE;
    // The path is decoded as a file name in the system's encoding, not from the code page as
    // window texts are.
    const QString strPath = QFile::decodeName(lpszHelp);
    if (!QFileInfo(strPath).isFile())
        return FALSE;
    // FALSE, here or above, makes CWinApp::WinHelp show its failure message. The command and
    // context are ignored, so the file opens without going to a topic.
    return QDesktopServices::openUrl(QUrl::fromLocalFile(strPath)) ? TRUE : FALSE;
}

BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX*)
{
    return TRUE; // the widgets need no registration
}

} // namespace afxwin
