// Runs a test under a given code page in force and restores the one before.
#pragma once

#include "framework/CodePage.h"

class CodePageScope {
public:
    explicit CodePageScope(UINT nCodePage) : m_nOld(AfxGetCodePageInForce()) { AfxSetCodePageInForce(nCodePage); }
    ~CodePageScope() { AfxSetCodePageInForce(m_nOld); }
    CodePageScope(const CodePageScope&) = delete;
    CodePageScope& operator=(const CodePageScope&) = delete;

private:
    UINT m_nOld;
};
