#include "GetQuarnMusicFileDlg.h"

#include "MinimizedIcon.h"
#include "framework/CodePage.h"
#include "framework/ui/PaintDC.h"
#include "framework/ui/WinApp.h"
#include "framework/ui/WindowApi.h"
#include "link/MediaHost.h"
#include "link/ResolveMediaLink.h"

CGetQuarnMusicFileDlg::CGetQuarnMusicFileDlg(CWnd* pParent)
    : CDialogEx(IDD_MAIN_DIALOG, pParent), m_hIcon(AfxGetApp()->LoadIcon(IDI_MAIN_ICON))
{
}

CGetQuarnMusicFileDlg::~CGetQuarnMusicFileDlg() = default;

BEGIN_MESSAGE_MAP(CGetQuarnMusicFileDlg, CDialogEx)
    ON_WM_PAINT()
    ON_WM_QUERYDRAGICON()
    ON_BN_CLICKED(IDC_READ_URL, &CGetQuarnMusicFileDlg::OnReadUrl)
END_MESSAGE_MAP()

BOOL CGetQuarnMusicFileDlg::OnInitDialog()
{
    CDialogEx::OnInitDialog();

    // The same icon for the caption, the taskbar and the task switcher.
    SendMessage(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
    SendMessage(WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hIcon));

    return TRUE; // the focus goes to the first tab stop, the page URL
}

void CGetQuarnMusicFileDlg::OnPaint()
{
    if (!IsIconic()) {
        CDialogEx::OnPaint();
        return;
    }
    CPaintDC dc(this);
    SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc.GetSafeHdc()), 0);

    const int cxIcon = afxwin::GetSystemMetrics(SM_CXICON);
    const int cyIcon = afxwin::GetSystemMetrics(SM_CYICON);
    CRect rect;
    GetClientRect(&rect);
    const POINT pt = CalcMinimizedIconPos(rect, cxIcon, cyIcon);
    dc.DrawIcon(static_cast<int>(pt.x), static_cast<int>(pt.y), m_hIcon);
}

HCURSOR CGetQuarnMusicFileDlg::OnQueryDragIcon()
{
    return static_cast<HCURSOR>(m_hIcon);
}

void CGetQuarnMusicFileDlg::OnReadUrl()
{
    // Synchronous on purpose: the window takes no input until the page is read, so
    // the command never runs twice at once. Failures leave as exceptions and the
    // framework reports them; the reader closes on the way out.
    CPageReader reader;
    CMediaLinkScanner scanner(QUARN_MEDIA_HOST, AfxGetCodePageInForce());

    CString strPageUrl;
    GetDlgItem(IDC_PAGE_URL)->GetWindowText(strPageUrl);

    CString strMediaLink;
    if (ResolveMediaLink(reader, strPageUrl, scanner, strMediaLink))
        GetDlgItem(IDC_MEDIA_URL)->SetWindowText(strMediaLink.GetString());
}
