/*
 * Brackets painting between BeginPaint and EndPaint by the object's lifetime, drawing icons in
 * between.
 */
#include "PaintDC.h"

#include "WindowApi.h"

// m_ps and m_hWnd are declared before m_hDC because its initialiser uses both.
CPaintDC::CPaintDC(CWnd* pWnd) : m_hWnd(pWnd->m_hWnd), m_hDC(afxwin::BeginPaint(m_hWnd, &m_ps)) {}

CPaintDC::~CPaintDC()
{
    afxwin::EndPaint(m_hWnd, &m_ps);
}

BOOL CPaintDC::DrawIcon(int x, int y, HICON hIcon)
{
    return afxwin::DrawIcon(m_hDC, x, y, hIcon);
}
