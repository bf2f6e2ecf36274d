#include "DownloadErrors.h"

#include "framework/CodePage.h"
#include "framework/InternetErrors.h"
#include "framework/Language.h"

BOOL CInterruptedException::GetDescription(CString& strDescription) const
{
    strDescription = AfxFromUtf8(AfxTranslate("下载已中断；已下载的部分保留，下次运行时继续。"));
    return TRUE;
}

CUnconfirmedEndException::CUnconfirmedEndException()
    : CInternetException(afxnet::ERROR_INTERNET_CONNECTION_ABORTED)
{
}

BOOL CUnconfirmedEndException::GetDescription(CString& strDescription) const
{
    strDescription = AfxFromUtf8(AfxTranslate(
        "无法确认下载是否完整：响应没有给出长度，而服务器忽略 Range 请求，每次都重新发送整个文件。已下载的部分保留。"));
    return TRUE;
}
