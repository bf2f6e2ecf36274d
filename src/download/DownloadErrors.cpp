#include "DownloadErrors.h"

#include <string>

#include "framework/CodePage.h"

BOOL CHttpStatusException::GetDescription(CString& strDescription) const
{
    std::string text = "服务器返回了 HTTP " + std::to_string(m_dwStatus) + "。";
    if (m_retryAfter)
        text += "它要求 " + std::to_string(m_retryAfter->count()) + " 秒后再试。";
    strDescription = AfxFromUtf8(text);
    return TRUE;
}

BOOL CInterruptedException::GetDescription(CString& strDescription) const
{
    strDescription = AfxFromUtf8("下载已中断；已下载的部分保留，下次运行时继续。");
    return TRUE;
}
