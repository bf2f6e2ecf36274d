/*
 * Builds a Qt dialog from a dialog template and turns Qt's events into window messages for the
 * CWnd. The constructor sets the font before anything is measured, since the dialog units that
 * place the items depend on it. RunModal then sends WM_INITDIALOG, centres the window and runs the
 * loop, while clicks, keys, closing and painting pass through Dispatch. Qt's own accept and reject
 * handling of keys is bypassed, so the loop is meant to end through End, which stores the result
 * that RunModal returns.
 */
#include "QtDialogWindow.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QWindow>

#include "QtBackend.h"
#include "QtText.h"
#include "framework/ui/ControlLabels.h"

namespace {

Qt::WindowFlags FlagsFromStyle(DWORD dwStyle)
{
    // CustomizeWindowHint switches off Qt's default title bar hints, so only those the style asks
    // for appear.
    Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint;
    // WS_CAPTION is made of two bits, WS_BORDER and WS_DLGFRAME. Testing for any of them would
    // give a title bar to a window that only has a border.
    if ((dwStyle & WS_CAPTION) == WS_CAPTION)
        flags |= Qt::WindowTitleHint;
    if (dwStyle & WS_SYSMENU)
        flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (dwStyle & WS_MINIMIZEBOX)
        flags |= Qt::WindowMinimizeButtonHint;
    if (dwStyle & WS_MAXIMIZEBOX)
        flags |= Qt::WindowMaximizeButtonHint;
    return flags;
}

QRect MapRect(const AFX_BASEUNITS& units, int x, int y, int cx, int cy)
{
    // Edges are mapped, not sizes: an item at x 10 with cx 5 ends at unit 15, the same value at
    // which a neighbour at x 15 starts, so rounding opens no gap between them.
    RECT rect = {x, y, x + cx, y + cy};
    AfxMapDialogRect(rect, units);
    return QRect(QPoint(static_cast<int>(rect.left), static_cast<int>(rect.top)),
                 QSize(static_cast<int>(rect.right - rect.left), static_cast<int>(rect.bottom - rect.top)));
}

} // namespace

CQtDialogWindow::CQtDialogWindow(const AFX_DLGTEMPLATE& dlgTemplate, QWidget* pParent, CWnd* pWnd)
    : QDialog(pParent, FlagsFromStyle(dlgTemplate.dwStyle)), m_pWnd(pWnd)
{
    setWindowTitle(AfxQtTemplateText(dlgTemplate.lpszCaption));
    setFont(AfxQtDialogFont(dlgTemplate));
    setSizeGripEnabled(false);
    const AFX_BASEUNITS units = AfxQtBaseUnits(font());
    const QRect client = MapRect(units, 0, 0, dlgTemplate.cx, dlgTemplate.cy);
    if (dlgTemplate.dwStyle & WS_THICKFRAME)
        resize(client.size());
    else
        setFixedSize(client.size());
    CreateItems(dlgTemplate);
}

CQtDialogWindow::~CQtDialogWindow() = default;

void CQtDialogWindow::CreateItems(const AFX_DLGTEMPLATE& dlgTemplate)
{
    const AFX_BASEUNITS units = AfxQtBaseUnits(font());
    // Holds one widget per template item in template order, because the label pairs below refer to
    // items by index.
    QList<QWidget*> controls;
    for (int i = 0; i < dlgTemplate.nItems; ++i) {
        const AFX_DLGITEM& item = dlgTemplate.pItems[i];
        const QString strClass = QString::fromLatin1(item.lpszClass);
        const QString strText = AfxQtTemplateText(item.lpszText);
        QWidget* pControl = nullptr;
        if (strClass.compare(QLatin1String("Edit"), Qt::CaseInsensitive) == 0) {
            auto* pEdit = new QLineEdit(strText, this);
            pEdit->setFrame((item.dwStyle & WS_BORDER) != 0);
            pEdit->setReadOnly((item.dwStyle & ES_READONLY) != 0);
            // Edit boxes have no text limit of their own to speak of.
            pEdit->setMaxLength(0x7FFFFFFE);
            pControl = pEdit;
        } else if (strClass.compare(QLatin1String("Button"), Qt::CaseInsensitive) == 0) {
            auto* pButton = new QPushButton(strText, this);
            // The dialog manager, not the button, decides what Enter does.
            pButton->setAutoDefault(false);
            pButton->setDefault(false);
            const int nID = item.nID;
            // The message has the form Windows gives a click: the control's ID and BN_CLICKED in
            // wParam, the button's handle in lParam.
            connect(pButton, &QPushButton::clicked, this, [this, pButton, nID] {
                Dispatch(WM_COMMAND, MAKEWPARAM(nID, BN_CLICKED),
                         reinterpret_cast<LPARAM>(AfxQtHandleFromWidget(pButton)));
            });
            pControl = pButton;
        } else {
            auto* pLabel = new QLabel(strText, this);
            pLabel->setTextFormat(Qt::PlainText);
            pLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            pControl = pLabel;
        }
        // keyPressEvent reads the ID back from this property when Enter presses a focused button.
        pControl->setProperty(kControlIdProperty, item.nID);
        pControl->setGeometry(MapRect(units, item.x, item.y, item.cx, item.cy));
        if (item.dwStyle & WS_TABSTOP) {
            pControl->setFocusPolicy(Qt::StrongFocus);
            m_tabStops.append(pControl);
        } else if (pControl->focusPolicy() != Qt::NoFocus) {
            // Without WS_TABSTOP a control drops out of the Tab order but can still be focused
            // with the mouse. Labels, which take no focus to begin with, stay as they are.
            pControl->setFocusPolicy(Qt::ClickFocus);
        }
        // A child hidden explicitly stays hidden when the dialog is shown later.
        pControl->setVisible((item.dwStyle & WS_VISIBLE) != 0);
        controls.append(pControl);
    }
    // The buddy gives Qt's labelled-by and label-for relations; the name is what a
    // screen reader says on entering the box.
    for (const AFX_CONTROL_LABEL& pair : AfxFindControlLabels(dlgTemplate)) {
        if (auto* pLabel = qobject_cast<QLabel*>(controls[pair.iLabel])) {
            pLabel->setBuddy(controls[pair.iControl]);
            const QByteArray label = pLabel->text().toUtf8();
            const std::string name = AfxNameFromLabel(std::string_view(label.constData(), static_cast<size_t>(label.size())));
            controls[pair.iControl]->setAccessibleName(QString::fromStdString(name));
        }
    }
    // Links neighbours in template order: stops A, B, C give A to B, then B to C. With fewer than
    // two stops there is nothing to link.
    for (qsizetype i = 1; i < m_tabStops.size(); ++i)
        QWidget::setTabOrder(m_tabStops[i - 1], m_tabStops[i]);
}

QWidget* CQtDialogWindow::FirstTabStop() const
{
    return m_tabStops.isEmpty() ? nullptr : m_tabStops.front();
}

LRESULT CQtDialogWindow::Dispatch(UINT nMsg, WPARAM wParam, LPARAM lParam)
{
    return AfxCallWndProc(m_pWnd, Handle(), nMsg, wParam, lParam);
}

LRESULT CQtDialogWindow::DefaultProc(UINT nMsg, WPARAM wParam, LPARAM lParam)
{
    switch (nMsg) {
    case WM_SETICON: {
        const QIcon* pIcon = reinterpret_cast<const QIcon*>(lParam);
        // One icon serves the caption, the taskbar and the switcher alike.
        if (wParam == ICON_BIG || windowIcon().isNull())
            setWindowIcon(pIcon != nullptr ? *pIcon : QIcon());
        return 0;
    }
    case WM_CLOSE:
        // Closing becomes the same IDCANCEL command that Escape sends, so a window has one place
        // to handle both.
        return Dispatch(WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0);
    default:
        return 0;
    }
}

INT_PTR CQtDialogWindow::RunModal()
{
    QWidget* pFirst = FirstTabStop();
    const LRESULT bSetFocus = Dispatch(WM_INITDIALOG, reinterpret_cast<WPARAM>(AfxQtHandleFromWidget(pFirst)), 0);
    // The WM_INITDIALOG handler may already have called End. The loop must not start then, since a
    // done() that came before exec() would not stop it.
    if (m_bEnded)
        return m_nResult;
    // A nonzero answer to WM_INITDIALOG asks for the default focus; zero means the handler has
    // placed the focus itself.
    if (bSetFocus && pFirst != nullptr)
        pFirst->setFocus(Qt::OtherFocusReason);
    CentreInPrimaryScreen();
    // A window manager's frame is known only once it has framed the window: the first
    // exposure centres the window again, frame included.
    if (QWindow* pWindow = windowHandle())
        pWindow->installEventFilter(this);
    exec();
    // Returns the stored value and not that of exec(), which is an int and may be narrower than
    // INT_PTR.
    return m_nResult;
}

void CQtDialogWindow::End(INT_PTR nResult)
{
    // Set before done(), so that closeEvent accepts a close event arising from it instead of
    // sending WM_CLOSE again.
    m_bEnded = true;
    m_nResult = nResult;
    done(static_cast<int>(nResult));
}

void CQtDialogWindow::CentreInPrimaryScreen()
{
    const QScreen* pScreen = QGuiApplication::primaryScreen();
    if (pScreen == nullptr)
        return;
    // The whole window is centred, its frame included as far as the platform knows it.
    winId();
    // winId() has forced the native window into being; before that, windowHandle() may be null.
    // The margins can still be zero at this point.
    const QMargins frame = windowHandle() != nullptr ? windowHandle()->frameMargins() : QMargins();
    // Remembered so that eventFilter can tell whether the frame has changed since.
    m_centredWithFrame = frame;
    const QSize size = this->size().grownBy(frame);
    const QRect work = pScreen->availableGeometry();
    QPoint topLeft(work.x() + (work.width() - size.width()) / 2, work.y() + (work.height() - size.height()) / 2);
    // Kept inside the work area, the top-left corner first.
    topLeft.setX(qMax(work.left(), qMin(topLeft.x(), work.right() + 1 - size.width())));
    // bottom() is the last row inside the area, hence the + 1. With rows 0 to 1039 and a window
    // 1100 high, qMin gives -60 and qMax lifts it to 0, so the excess hangs over the bottom and
    // the title bar stays visible.
    topLeft.setY(qMax(work.top(), qMin(topLeft.y(), work.bottom() + 1 - size.height())));
    // Placed by its client area: the widget's own idea of the frame may lag behind.
    setGeometry(QRect(topLeft + QPoint(frame.left(), frame.top()), this->size()));
}

bool CQtDialogWindow::eventFilter(QObject* pWatched, QEvent* pEvent)
{
    QWindow* pWindow = windowHandle();
    // Expose events also arrive when a window is covered or hidden, so isExposed() has to confirm
    // it.
    if (pWatched == pWindow && pEvent->type() == QEvent::Expose && pWindow->isExposed()) {
        // Removed after the first exposure; a later one would otherwise move a window the user has
        // already placed.
        pWindow->removeEventFilter(this);
        if (pWindow->frameMargins() != m_centredWithFrame)
            CentreInPrimaryScreen();
    }
    return QDialog::eventFilter(pWatched, pEvent);
}

void CQtDialogWindow::keyPressEvent(QKeyEvent* pEvent)
{
    // The Enter key of the keypad carries KeypadModifier, which would make the NoModifier test
    // below fail.
    const Qt::KeyboardModifiers modifiers = pEvent->modifiers() & ~Qt::KeypadModifier;
    switch (pEvent->key()) {
    case Qt::Key_Escape:
        // Not handed to QDialog, which would reject and close the dialog without asking the
        // window.
        Dispatch(WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0);
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (modifiers == Qt::NoModifier) {
            // A focused push button acts as the default button; there is no other.
            QWidget* pFocus = focusWidget();
            if (auto* pButton = qobject_cast<QPushButton*>(pFocus)) {
                const int nID = pButton->property(kControlIdProperty).toInt();
                Dispatch(WM_COMMAND, MAKEWPARAM(nID, BN_CLICKED),
                         reinterpret_cast<LPARAM>(AfxQtHandleFromWidget(pButton)));
            } else {
                Dispatch(WM_COMMAND, MAKEWPARAM(IDOK, 0), 0);
            }
            return;
        }
        break;
    case Qt::Key_F1:
        if ((modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)) == 0) {
            Dispatch(WM_HELP, 0, 0);
            return;
        }
        break;
    default:
        break;
    }
    // The base class is left out here too, as its own handling of Enter could click a button.
    // Ignoring the event lets it travel on to a parent.
    pEvent->ignore();
}

void CQtDialogWindow::closeEvent(QCloseEvent* pEvent)
{
    if (m_bEnded) {
        pEvent->accept();
        return;
    }
    // The close button, Alt+F4 and the window menu's Close: the window decides.
    pEvent->ignore();
    Dispatch(WM_CLOSE, 0, 0);
}

void CQtDialogWindow::paintEvent(QPaintEvent*)
{
    // Qt allows painting on a widget only during its paint event; the flag makes BeginPaint return
    // null at other times.
    m_bInPaintEvent = true;
    Dispatch(WM_PAINT, 0, 0);
    // The painter has to be gone before the event ends, even if the handler did not call EndPaint.
    // If it did, the pointer is null and this does nothing.
    EndPaint();
    m_bInPaintEvent = false;
}

QPainter* CQtDialogWindow::BeginPaint()
{
    if (!m_bInPaintEvent)
        return nullptr;
    // Further calls within one paint event share the same painter. The window owns it, so callers
    // must not delete it.
    if (m_pPainter == nullptr)
        m_pPainter = new QPainter(this);
    return m_pPainter;
}

void CQtDialogWindow::EndPaint()
{
    delete m_pPainter;
    m_pPainter = nullptr;
}
