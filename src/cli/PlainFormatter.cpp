#include "PlainFormatter.h"

#include "framework/CodePage.h"

namespace {

void WriteLine(std::FILE* pFile, const CString& strLine)
{
    std::fwrite(strLine.GetString(), 1, static_cast<size_t>(strLine.GetLength()), pFile);
    std::fputc('\n', pFile);
    std::fflush(pFile); // results stream out one by one, also into a pipe
}

} // namespace

CPlainFormatter::CPlainFormatter(std::FILE* pOut, std::FILE* pErr)
    : m_pOut(pOut), m_pErr(pErr), m_strNotFound(AfxFromUtf8("没有找到音乐URL"))
{
}

void CPlainFormatter::Write(const CPageResult& result)
{
    switch (result.m_outcome) {
    case PageOutcome::Found:
        WriteLine(m_pOut, result.m_strMediaLink);
        break;
    case PageOutcome::NotFound:
        WriteLine(m_pErr, result.m_strUrl + ": " + m_strNotFound);
        break;
    case PageOutcome::Failed:
        WriteLine(m_pErr, result.m_strUrl + ": " + result.m_strMessage);
        break;
    }
}
