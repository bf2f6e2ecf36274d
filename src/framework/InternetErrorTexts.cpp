/*
 * Holds a fixed table that pairs internet error numbers with Chinese texts and answers lookups by
 * number from it. The one function only hands the table, the number and the caller's string to the
 * shared lookup, so a further text needs just another row.
 */
#include "InternetErrorTexts.h"

#include "InternetErrors.h"
#include "Strings.h"

namespace {

using namespace afxnet;

// The rows hold the Chinese source wording; a number without a row, such as
// ERROR_HTTP_HEADER_NOT_FOUND, has no text here.
constexpr AFX_TEXT_ENTRY kErrorTexts[] = {
    {ERROR_INTERNET_TIMEOUT, "操作超时，服务器在规定时间内没有响应。"},
    {ERROR_INTERNET_INTERNAL_ERROR, "网络组件发生了内部错误。"},
    {ERROR_INTERNET_OPERATION_CANCELLED, "操作已取消。"},
    {ERROR_INTERNET_INVALID_URL, "URL 无效。"},
    {ERROR_INTERNET_UNRECOGNIZED_SCHEME, "无法识别 URL 的协议，或者 URL 缺少协议。"},
    {ERROR_INTERNET_NAME_NOT_RESOLVED, "无法解析服务器的名称或地址。"},
    {ERROR_INTERNET_CANNOT_CONNECT, "无法连接到服务器。"},
    {ERROR_INTERNET_CONNECTION_ABORTED, "与服务器的连接意外中断。"},
    {ERROR_INTERNET_SEC_CERT_DATE_INVALID, "服务器的证书已过期或尚未生效。"},
    {ERROR_INTERNET_SEC_CERT_CN_INVALID, "服务器的证书是为其他名称颁发的。"},
    {ERROR_INTERNET_INVALID_CA, "服务器的证书不受信任：颁发者未知，或是自签名证书。"},
    {ERROR_INTERNET_SEC_CERT_REV_FAILED, "无法检查服务器的证书是否已被吊销。"},
    {ERROR_HTTP_INVALID_SERVER_RESPONSE, "服务器返回了无效的响应。"},
    {ERROR_HTTP_REDIRECT_FAILED, "重定向失败：重定向次数过多，或目标协议不允许。"},
    {ERROR_INTERNET_SECURE_CHANNEL_ERROR, "建立安全连接（TLS）时出错。"},
    {ERROR_INTERNET_PROXY_SERVER_UNREACHABLE, "无法连接到代理服务器。"},
    {ERROR_INTERNET_SEC_INVALID_CERT, "服务器的证书无效。"},
    {ERROR_INTERNET_SEC_CERT_REVOKED, "服务器的证书已被吊销。"},
    {ERROR_INTERNET_SEC_CERT_ERRORS, "服务器的安全证书无效，或无法验证。"},
};

} // namespace

BOOL AfxGetOwnInternetErrorText(DWORD dwError, CString& strText)
{
    return AfxLookUpText(kErrorTexts, dwError, strText);
}
