// The main window: the page URL, the media link and the Read URL button.
#pragma once

#include "framework/ui/DialogEx.h"
#include "res/resource.h"

class CGetQuarnMusicFileDlg : public CDialogEx {
public:
    explicit CGetQuarnMusicFileDlg(CWnd* pParent = nullptr);
    ~CGetQuarnMusicFileDlg() override;

    enum { IDD = IDD_MAIN_DIALOG };

protected:
    HICON m_hIcon; // shared: never destroyed

    BOOL OnInitDialog() override;
    afx_msg void OnPaint();
    afx_msg HCURSOR OnQueryDragIcon();
    afx_msg void OnReadUrl();

    DECLARE_MESSAGE_MAP()
};
