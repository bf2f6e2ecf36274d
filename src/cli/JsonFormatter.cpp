#include "JsonFormatter.h"

#include <nlohmann/json.hpp>

#include "framework/CodePage.h"

namespace {

// Strict UTF-8: shortest forms only, no surrogates, nothing above U+10FFFF.
bool IsValidUtf8(std::string_view text)
{
    size_t i = 0;
    while (i < text.size()) {
        const unsigned char b = static_cast<unsigned char>(text[i]);
        size_t nTrail = 0;
        unsigned char lo = 0x80, hi = 0xBF; // range of the first trail byte
        if (b < 0x80) {
            ++i;
            continue;
        } else if (b >= 0xC2 && b <= 0xDF) {
            nTrail = 1;
        } else if (b >= 0xE0 && b <= 0xEF) {
            nTrail = 2;
            if (b == 0xE0)
                lo = 0xA0;
            else if (b == 0xED)
                hi = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            nTrail = 3;
            if (b == 0xF0)
                lo = 0x90;
            else if (b == 0xF4)
                hi = 0x8F;
        } else {
            return false;
        }
        if (text.size() - i <= nTrail)
            return false;
        for (size_t k = 1; k <= nTrail; ++k) {
            const unsigned char t = static_cast<unsigned char>(text[i + k]);
            if (k == 1 ? (t < lo || t > hi) : (t < 0x80 || t > 0xBF))
                return false;
        }
        i += nTrail + 1;
    }
    return true;
}

const char* KindName(PageErrorKind kind)
{
    switch (kind) {
    case PageErrorKind::Internet:
        return "internet";
    case PageErrorKind::File:
        return "file";
    case PageErrorKind::Memory:
        return "memory";
    case PageErrorKind::Internal:
    case PageErrorKind::None:
        break;
    }
    return "internal";
}

} // namespace

std::string JsonText(const CString& str)
{
    if (IsValidUtf8(str.View()))
        return str.Str();
    return AfxToUtf8(str);
}

CJsonFormatter::CJsonFormatter(std::FILE* pOut) : m_pOut(pOut) {}

void CJsonFormatter::Write(const CPageResult& result)
{
    nlohmann::ordered_json line;
    line["url"] = JsonText(result.m_strUrl);
    if (result.m_outcome == PageOutcome::Found)
        line["media_url"] = JsonText(result.m_strMediaLink);
    else
        line["media_url"] = nullptr;
    if (result.m_outcome == PageOutcome::Failed) {
        nlohmann::ordered_json error;
        error["kind"] = KindName(result.m_errorKind);
        error["code"] = result.m_lCode;
        if (result.m_errorKind == PageErrorKind::File)
            error["os_error"] = result.m_lOsError;
        error["message"] = JsonText(result.m_strMessage);
        line["error"] = std::move(error);
    } else {
        line["error"] = nullptr;
    }
    // A code page that cannot be converted leaves bytes that are not UTF-8; those
    // become U+FFFD rather than stopping the output.
    const std::string text = line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + '\n';
    std::fwrite(text.data(), 1, text.size(), m_pOut);
    std::fflush(m_pOut);
}
