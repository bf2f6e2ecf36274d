/*
 * Words an HTTP status for the user. AfxHttpStatusText joins the number to a translated phrase
 * from a constant table, and GetDescription sets the result in a sentence about the server or the
 * named proxy, followed by the retry pause when there is one. The sentence is put together as
 * UTF-8 and converted once at the end.
 */
#include "HttpStatus.h"

#include <algorithm>
#include <iterator>
#include <string_view>

#include "CodePage.h"
#include "Language.h"

namespace {

struct ReasonPhrase {
    DWORD dwStatus;
    std::string_view utf8;
};

// The standard phrases of the 4xx and 5xx statuses, by number.
constexpr ReasonPhrase kReasonPhrases[] = {
    {400, "错误的请求"},
    {401, "未授权"},
    {402, "需要付款"},
    {403, "禁止访问"},
    {404, "未找到"},
    {405, "不允许的方法"},
    {406, "无法接受"},
    {407, "需要代理身份验证"},
    {408, "请求超时"},
    {409, "冲突"},
    {410, "已不存在"},
    {411, "需要长度"},
    {412, "前提条件不满足"},
    {413, "内容过大"},
    {414, "URI 过长"},
    {415, "不支持的媒体类型"},
    {416, "范围无法满足"},
    {417, "无法满足期望"},
    {418, "我是茶壶"},
    {421, "请求的目标有误"},
    {422, "无法处理的内容"},
    {423, "已锁定"},
    {424, "依赖的请求失败"},
    {425, "为时过早"},
    {426, "需要升级协议"},
    {428, "需要前提条件"},
    {429, "请求过多"},
    {431, "请求头字段过大"},
    {451, "因法律原因不可用"},
    {500, "服务器内部错误"},
    {501, "未实现"},
    {502, "网关错误"},
    {503, "服务不可用"},
    {504, "网关超时"},
    {505, "不支持的 HTTP 版本"},
    {506, "变体也在协商"},
    {507, "存储空间不足"},
    {508, "检测到循环"},
    {510, "未扩展"},
    {511, "需要网络身份验证"},
};

} // namespace

std::string AfxHttpStatusText(DWORD dwStatus)
{
    std::string text = "HTTP " + std::to_string(dwStatus);
    const auto* pEnd = std::end(kReasonPhrases);
    // A linear search, so it does not depend on the order of the table. A status that is not
    // listed, such as 200, keeps the bare number.
    const auto* pFound = std::find_if(std::begin(kReasonPhrases), pEnd,
                                      [dwStatus](const ReasonPhrase& phrase) { return phrase.dwStatus == dwStatus; });
    if (pFound != pEnd)
        text += " " + std::string(AfxTranslate(pFound->utf8));
    return text;
}

BOOL CHttpStatusException::GetDescription(CString& strDescription) const
{
    const std::string status = AfxHttpStatusText(m_dwStatus);
    std::string text;
    // The empty proxy is tested first, so a 407 without a proxy name is reported as the server's
    // answer.
    if (m_strProxy.IsEmpty())
        text = AfxFormatText("服务器返回了 %1。", {status});
    else if (m_dwStatus == 407)
        text = AfxFormatText("代理服务器 %1 要求身份验证：%2。", {m_strProxy.View(), status});
    else
        text = AfxFormatText("代理服务器 %1 返回了 %2。", {m_strProxy.View(), status});
    if (m_retryAfter)
        text += AfxFormatText("它要求 %1 秒后再试。", {std::to_string(m_retryAfter->count())});
    strDescription = AfxFromUtf8(text);
    return TRUE;
}
