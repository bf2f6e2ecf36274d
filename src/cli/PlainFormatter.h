// Plain output: the bare media link on stdout, everything else as "<url>: <text>" on
// stderr; all bytes as they are, texts in the code page in force.
#pragma once

#include <cstdio>

#include "ResultFormatter.h"

class CPlainFormatter : public CResultFormatter {
public:
    CPlainFormatter(std::FILE* pOut, std::FILE* pErr);
    void Write(const CPageResult& result) override;

private:
    std::FILE* m_pOut;
    std::FILE* m_pErr;
    CString m_strNotFound;
};
