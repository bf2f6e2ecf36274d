// A dialog window built from a template: widgets for its items laid out in dialog
// units, the dialog manager's keyboard interface, and every message routed to the
// window's CWnd through the framework's dispatch.
#pragma once

#include <QDialog>

#include "framework/ui/DialogTemplate.h"
#include "framework/ui/Wnd.h"

class QPainter;

class CQtDialogWindow : public QDialog {
public:
    static constexpr const char* kControlIdProperty = "afxControlId";

    CQtDialogWindow(const AFX_DLGTEMPLATE& dlgTemplate, QWidget* pParent, CWnd* pWnd);
    ~CQtDialogWindow() override;

    HWND Handle() { return reinterpret_cast<HWND>(static_cast<QWidget*>(this)); }
    LRESULT Dispatch(UINT nMsg, WPARAM wParam, LPARAM lParam);
    LRESULT DefaultProc(UINT nMsg, WPARAM wParam, LPARAM lParam);

    // Runs WM_INITDIALOG, centres, shows and runs the modal loop; the EndDialog value.
    INT_PTR RunModal();
    void End(INT_PTR nResult);

    QWidget* FirstTabStop() const;
    QPainter* BeginPaint();
    void EndPaint();

protected:
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;
    void keyPressEvent(QKeyEvent* pEvent) override;
    void closeEvent(QCloseEvent* pEvent) override;
    void paintEvent(QPaintEvent* pEvent) override;

private:
    void CreateItems(const AFX_DLGTEMPLATE& dlgTemplate);
    void CentreInPrimaryScreen();

    CWnd* m_pWnd;
    QList<QWidget*> m_tabStops;
    QMargins m_centredWithFrame;
    bool m_bEnded = false;
    INT_PTR m_nResult = 0;
    bool m_bInPaintEvent = false;
    QPainter* m_pPainter = nullptr;
};
