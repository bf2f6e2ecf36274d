// JSON Lines output: one object per page URL on stdout, in UTF-8: "url", "media_url",
// "error"; with --download also "file", "bytes", "resumed", "download_error" and
// "connections".
#pragma once

#include <string>

#include "OutputLines.h"
#include "ResultFormatter.h"

class CJsonFormatter : public CResultFormatter {
public:
    explicit CJsonFormatter(COutputLines& lines);
    void Write(const CPageResult& result) override;

private:
    COutputLines& m_lines;
};

// Text for a JSON string: kept when it already is valid UTF-8, else read as the code
// page in force (page bytes and framework messages are in that code page).
std::string JsonText(const CString& str);
