// A dialog that could carry a background colour or image; the program sets neither,
// so it behaves as CDialog.
#pragma once

#include "Dialog.h"

class CDialogEx : public CDialog {
public:
    explicit CDialogEx(UINT nIDTemplate, CWnd* pParentWnd = nullptr) : CDialog(nIDTemplate, pParentWnd) {}
};
