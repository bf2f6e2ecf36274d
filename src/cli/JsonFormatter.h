// JSON Lines output: one object per page URL on stdout, in UTF-8.
#pragma once

#include <cstdio>
#include <string>

#include "ResultFormatter.h"

class CJsonFormatter : public CResultFormatter {
public:
    explicit CJsonFormatter(std::FILE* pOut);
    void Write(const CPageResult& result) override;

private:
    std::FILE* m_pOut;
};

// Text for a JSON string: kept when it already is valid UTF-8, else read as the code
// page in force (page bytes and framework messages are in that code page).
std::string JsonText(const CString& str);
