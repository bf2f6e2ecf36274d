/*
 * Supplies the message of an interrupted download, translated first and then converted to CString.
 */
#include "DownloadErrors.h"

#include "framework/CodePage.h"
#include "framework/Language.h"

BOOL CInterruptedException::GetDescription(CString& strDescription) const
{
    strDescription = AfxFromUtf8(AfxTranslate("下载已中断；已下载的部分保留，下次运行时继续。"));
    return TRUE;
}
