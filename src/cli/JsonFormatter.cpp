/*
 * Writes each page's result as one JSON object on a line of its own. Strings pass through JsonText
 * first, because the JSON library expects UTF-8 while page bytes and messages may be in another
 * code page. Keys keep the order in which they are set, and a missing value is written as null
 * rather than left out.
 */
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
        // Only the first trail byte has a narrower range after some lead bytes; later ones span 80
        // to BF.
        unsigned char lo = 0x80, hi = 0xBF; // range of the first trail byte
        if (b < 0x80) {
            ++i;
            continue;
        } else if (b >= 0xC2 && b <= 0xDF) {
            nTrail = 1;
        } else if (b >= 0xE0 && b <= 0xEF) {
            nTrail = 2;
            // E0 followed by less than A0 would be a longer form of a character below U+0800; ED
            // followed by more than 9F would be a surrogate, so ED A0 80 is refused.
            if (b == 0xE0)
                lo = 0xA0;
            else if (b == 0xED)
                hi = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            nTrail = 3;
            // F0 needs at least 90 to reach U+10000, and F4 at most 8F to stay within U+10FFFF.
            if (b == 0xF0)
                lo = 0x90;
            else if (b == 0xF4)
                hi = 0x8F;
        } else {
            // A stray trail byte, C0 and C1 (which only begin overlong forms), or F5 and above.
            return false;
        }
        // The bytes left include the lead byte, so equality already means a cut-off character: E4
        // BD has two left and needs two after the lead.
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

// These names are part of the output that other programs read, so changing one changes the format.
const char* KindName(ErrorKind kind)
{
    switch (kind) {
    case ErrorKind::Internet:
        return "internet";
    case ErrorKind::File:
        return "file";
    case ErrorKind::Http:
        return "http";
    case ErrorKind::Interrupted:
        return "interrupted";
    case ErrorKind::Memory:
        return "memory";
    case ErrorKind::Internal:
    case ErrorKind::None:
        break;
    }
    return "internal";
}

nlohmann::ordered_json ErrorObject(const CFailure& failure)
{
    // A null pointer becomes JSON null, so the key is present on success too.
    if (!failure.IsFailure())
        return nullptr;
    nlohmann::ordered_json error;
    error["kind"] = KindName(failure.kind);
    error["code"] = failure.lCode;
    if (failure.kind == ErrorKind::File)
        error["os_error"] = failure.lOsError;
    error["message"] = JsonText(failure.strMessage);
    return error;
}

} // namespace

std::string JsonText(const CString& str)
{
    // Valid UTF-8 is kept whatever the code page in force; plain ASCII always passes here.
    if (IsValidUtf8(str.View()))
        return str.Str();
    return AfxToUtf8(str);
}

CJsonFormatter::CJsonFormatter(COutputLines& lines) : m_lines(lines) {}

void CJsonFormatter::Write(const CPageResult& result)
{
    nlohmann::ordered_json line;
    line["url"] = JsonText(result.m_strUrl);
    if (result.m_outcome == PageOutcome::Found)
        line["media_url"] = JsonText(result.m_strMediaLink);
    else
        line["media_url"] = nullptr;
    line["error"] = ErrorObject(result.m_error);
    // Present only when downloading, so a run that just resolves has none of these keys.
    if (result.m_download) {
        const CDownloadResult& download = *result.m_download;
        // The path is given only for a complete file; for a partial one, "bytes" still tells how
        // much there is.
        if (download.report.bComplete)
            line["file"] = JsonText(download.strPath);
        else
            line["file"] = nullptr;
        line["bytes"] = download.report.nBytes;
        line["resumed"] = download.report.bResumed;
        line["download_error"] = ErrorObject(download.error);
        line["connections"] = download.report.nConnections;
    }
    // A code page that cannot be converted leaves bytes that are not UTF-8; those
    // become U+FFFD rather than stopping the output.
    m_lines.Out(line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}
