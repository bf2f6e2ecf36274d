/*
 * Turns a page result into at most two lines: first the page's link or its problem, then, when the
 * result carries a download, a note if that failed or found its file in place.
 */
#include "PlainFormatter.h"

#include "framework/CodePage.h"
#include "framework/Language.h"

// Both texts are translated and converted once here, so a language chosen later would not reach
// them.
CPlainFormatter::CPlainFormatter(COutputLines& lines)
    : m_lines(lines), m_strNotFound(AfxFromUtf8(AfxTranslate("没有找到音乐URL"))),
      m_strAlreadyThere(AfxFromUtf8(AfxTranslate("文件已存在，没有重新下载（--force 可覆盖）。")))
{
}

void CPlainFormatter::Write(const CPageResult& result)
{
    switch (result.m_outcome) {
    case PageOutcome::Found:
        m_lines.Out(result.m_strMediaLink.View());
        break;
    case PageOutcome::NotFound:
        m_lines.Err((result.m_strUrl + ": " + m_strNotFound).View());
        break;
    case PageOutcome::Failed:
        m_lines.Err((result.m_strUrl + ": " + result.m_error.strMessage).View());
        break;
    }
    if (result.m_download)
        WriteDownload(result);
}

void CPlainFormatter::WriteDownload(const CPageResult& result)
{
    const CDownloadResult& download = *result.m_download;
    // A failure wins over an existing file, and a fresh download adds no line.
    if (download.error.IsFailure())
        m_lines.Err((result.m_strUrl + ": " + download.strPath + ": " + download.error.strMessage).View());
    else if (download.report.bAlreadyThere)
        m_lines.Err((result.m_strUrl + ": " + download.strPath + ": " + m_strAlreadyThere).View());
}
