// Plain output: the bare media link on stdout, everything else as "<url>: <text>" on
// stderr; all bytes as they are, texts in the code page in force. With --download, a
// file that failed or was already there adds "<url>: <file>: <text>" on stderr.
#pragma once

#include "OutputLines.h"
#include "ResultFormatter.h"

class CPlainFormatter : public CResultFormatter {
public:
    explicit CPlainFormatter(COutputLines& lines);
    void Write(const CPageResult& result) override;

private:
    void WriteDownload(const CPageResult& result);

    COutputLines& m_lines;
    CString m_strNotFound;
    CString m_strAlreadyThere;
};
