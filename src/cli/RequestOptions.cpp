/*
 * Checks the request options before they are used and loads the cookie file. Each check returns at
 * its first problem with a translated message, and an empty string means the value can be used.
 * The checks only read their argument and do not change or normalise it; LoadCookieFile alone
 * hands back a result, through its second parameter.
 */
#include "RequestOptions.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string_view>

#include "framework/AsciiText.h"
#include "framework/CodePage.h"
#include "framework/Language.h"

namespace {

// The headers a download's own requests are made of, or that would change how an
// answer is framed: set by hand they would break resuming and ranges.
constexpr std::string_view kOwnedHeaders[] = {
    "Host", "Range", "If-Range", "Accept-Encoding", "Content-Length", "Transfer-Encoding", "Connection",
    "Keep-Alive", "Proxy-Connection", "TE", "Trailer", "Upgrade", "Expect", "If-Match", "If-None-Match",
    "If-Modified-Since", "If-Unmodified-Since",
};

// The characters that HTTP allows in a header name.
bool IsTokenChar(char ch)
{
    return IsAsciiAlpha(ch) || (ch >= '0' && ch <= '9') || std::string_view("!#$%&'*+-.^_`|~").find(ch) != std::string_view::npos;
}

bool HoldsLineBreak(std::string_view text)
{
    // The length is given because the set holds a NUL, which would otherwise end it.
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

} // namespace

std::string CheckHeaderOption(const std::string& line)
{
    if (HoldsLineBreak(line))
        return AfxFormatText("%1 的值不能包含回车、换行或 NUL 字符。", {"--header"});
    const size_t nColon = line.find(':');
    const std::string_view name = std::string_view(line).substr(0, nColon);
    // Needs a colon, a name of token characters and a value that is not blank: "X-Note: a" passes,
    // "X Note: a" and "X-Note:" do not.
    if (nColon == std::string::npos || name.empty() || !std::all_of(name.begin(), name.end(), IsTokenChar)
        || TrimBlanks(std::string_view(line).substr(nColon + 1)).empty())
        return AfxFormatText("%1 的值必须是“名称: 值”的形式，而不是“%2”。", {"--header", line});
    for (const std::string_view owned : kOwnedHeaders) {
        // Header names ignore case, so "range" is refused like "Range".
        if (EqualsNoCase(name, owned))
            return AfxFormatText("%1 不能设置 %2：这个标头由程序自己管理。", {"--header", name});
    }
    return {};
}

std::string CheckRefererOption(const std::string& url)
{
    if (HoldsLineBreak(url))
        return AfxFormatText("%1 的值不能包含回车、换行或 NUL 字符。", {"--referer"});
    if (TrimBlanks(url).empty())
        return AfxFormatText("%1 的值不能为空。", {"--referer"});
    return {};
}

std::string CheckProxyOption(const std::string& url)
{
    // An empty value is allowed and skips the other tests.
    if (url.empty())
        return {};
    std::string_view rest = url;
    if (const size_t nScheme = rest.find("://"); nScheme != std::string_view::npos) {
        if (!EqualsNoCase(rest.substr(0, nScheme), "http"))
            return AfxFormatText("%1 只接受 http 代理，例如 http://proxy.example:3128。", {"--proxy"});
        rest.remove_prefix(nScheme + 3);
    }
    rest = rest.substr(0, rest.find('/'));
    if (const size_t nAt = rest.rfind('@'); nAt != std::string_view::npos)
        rest.remove_prefix(nAt + 1);
    std::string_view host = rest;
    std::string_view port;
    // An IPv6 address has colons of its own, so the port is looked for only behind the closing
    // bracket.
    if (!rest.empty() && rest.front() == '[') {
        const size_t nClose = rest.find(']');
        host = rest.substr(0, nClose == std::string_view::npos ? rest.size() : nClose + 1);
        port = nClose == std::string_view::npos ? std::string_view() : rest.substr(nClose + 1);
        // Text behind the bracket that is not a port, as in "[::1]80", empties the host so that
        // the test below refuses it.
        if (!port.empty() && port.front() != ':')
            host = {};
        port = port.empty() ? port : port.substr(1);
    } else if (const size_t nColon = rest.find(':'); nColon != std::string_view::npos) {
        host = rest.substr(0, nColon);
        port = rest.substr(nColon + 1);
    }
    // A missing port is accepted. Length and digits are tested before the conversion, because
    // std::stoul throws on text without a number or beyond its range; 65535 passes, 65536 does
    // not.
    const bool bPortOk = port.empty()
        || (port.size() <= 5 && std::all_of(port.begin(), port.end(), [](char ch) { return ch >= '0' && ch <= '9'; })
            && std::stoul(std::string(port)) >= 1 && std::stoul(std::string(port)) <= 65535);
    const bool bHostOk = !host.empty()
        && std::none_of(host.begin(), host.end(), [](char ch) { return ch == ' ' || static_cast<unsigned char>(ch) < 0x20; });
    // The whole URL is searched for line breaks, since path and credentials were cut off before
    // the host was tested.
    if (!bHostOk || !bPortOk || HoldsLineBreak(url))
        return AfxFormatText("%1 的值必须是 http 代理的 URL，例如 http://proxy.example:3128，或为空。", {"--proxy"});
    return {};
}

std::string LoadCookieFile(const std::string& path, std::shared_ptr<const CCookieJar>& pJar)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    if (file)
        text << file.rdbuf();
    // An empty file is not an error here: copying nothing marks the text stream as failed, not the
    // file, and the parser gets an empty text.
    if (!file || file.bad())
        return AfxFormatText("无法读取 Cookie 文件“%1”。", {AfxToUtf8(CString(path))});
    try {
        // Assigned only after parsing succeeds, so a faulty file leaves the caller's jar as it
        // was.
        pJar = std::make_shared<const CCookieJar>(CCookieJar::Parse(text.str()));
    } catch (const CCookieFileException& e) {
        char szLine[256];
        e.GetErrorMessage(szLine, sizeof szLine);
        return AfxFormatText("Cookie 文件“%1”有误：%2", {AfxToUtf8(CString(path)), AfxToUtf8(CString(szLine))});
    }
    return {};
}

bool HasHeader(const std::vector<std::string>& lines, std::string_view name)
{
    return std::any_of(lines.begin(), lines.end(), [name](const std::string& line) {
        // A line without a colon is compared whole, and blanks before the colon count as part of
        // the name.
        return EqualsNoCase(std::string_view(line).substr(0, line.find(':')), name);
    });
}
