#include "SafeFileName.h"

#include <algorithm>
#include <string_view>

#include "PartNames.h"
#include "framework/AsciiText.h"
#include "framework/CharWalker.h"

namespace {

constexpr std::string_view kFallbackStem = "track";
constexpr int kSuffixBytes = 4;

// Device names that Windows finds in any folder, with any extension.
constexpr std::string_view kDeviceNames[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$", "CLOCK$"};

UINT NameCodePage(const FileNameRules& rules)
{
    return rules.bConvertNames ? AfxGetFileSystemCodePage() : AfxGetCodePageInForce();
}

bool IsForbidden(std::string_view ch, UINT nCodePage, bool bWindowsNames)
{
    const unsigned char b = static_cast<unsigned char>(ch[0]);
    if (ch.size() == 1) {
        if (b < 0x20 || b == 0x7F)
            return true;
        return bWindowsNames && std::string_view("<>:\"|?*\\/").find(static_cast<char>(b)) != std::string_view::npos;
    }
    // C1 control characters, U+0080 to U+009F, which some terminals obey.
    return nCodePage == 65001 && b == 0xC2 && static_cast<unsigned char>(ch[1]) < 0xA0;
}

// The bytes after the last '/' or '\' that stands at a character start of the code page in force.
std::string_view LastSegment(std::string_view link)
{
    const CCharWalker walker(AfxGetCodePageInForce());
    size_t nStart = 0;
    for (size_t i = 0; i < link.size(); i += walker.Length(link, i)) {
        if (link[i] == '/' || link[i] == '\\')
            nStart = i + 1;
    }
    return link.substr(nStart < link.size() ? nStart : link.size());
}

// Forbidden characters become '_', one for each; a character cut off by the end too.
std::string ReplaceForbidden(std::string_view stem, const FileNameRules& rules)
{
    const CCharWalker walker(NameCodePage(rules));
    std::string out;
    for (size_t i = 0; i < stem.size();) {
        const size_t n = walker.Length(stem, i);
        const std::string_view ch = stem.substr(i, n);
        if (walker.IsCutLead(stem, i) || IsForbidden(ch, walker.CodePage(), rules.bWindowsNames))
            out += '_';
        else
            out += ch;
        i += n;
    }
    return out;
}

// "CON", "com1", "LPT9 " and the like, whatever follows the first dot.
bool IsDeviceName(std::string_view stem)
{
    std::string_view base = stem.substr(0, stem.find('.'));
    while (!base.empty() && base.back() == ' ')
        base.remove_suffix(1);
    for (const std::string_view device : kDeviceNames) {
        if (EqualsNoCase(base, device))
            return true;
    }
    if (base.size() != 4 || !(EqualsNoCase(base.substr(0, 3), "COM") || EqualsNoCase(base.substr(0, 3), "LPT")))
        return false;
    const unsigned char digit = static_cast<unsigned char>(base[3]);
    // The superscript digits of the Western code page count as well.
    return (digit >= '0' && digit <= '9') || digit == 0xB9 || digit == 0xB2 || digit == 0xB3;
}

} // namespace

CString MakeSafeFileName(const CString& strMediaLink, const FileNameRules& rules)
{
    std::string_view segment = LastSegment(strMediaLink.View());
    if (segment.size() >= kSuffixBytes && segment.substr(segment.size() - kSuffixBytes) == kMediaSuffix)
        segment.remove_suffix(kSuffixBytes);
    CString strStem(segment);
    if (rules.bConvertNames)
        strStem = AfxToFileSystemName(strStem);
    std::string stem = ReplaceForbidden(strStem.View(), rules);
    stem.erase(0, stem.find_first_not_of('.')); // neither hidden nor "." or ".."
    if (rules.bWindowsNames && IsDeviceName(stem))
        stem.insert(0, 1, '_');
    return FitFileName(CString(std::move(stem)), CString(), rules);
}

CString FitFileName(const CString& strStem, const CString& strTail, const FileNameRules& rules)
{
    const int nMaxName = std::min(kMaxFileNameBytes, rules.nMaxNameBytes - static_cast<int>(kRecordSuffix.size()));
    const int nRoom = nMaxName - kSuffixBytes - strTail.GetLength();
    std::string_view stem = strStem.View();
    stem = stem.substr(0, CCharWalker(NameCodePage(rules)).PrefixAtCharStart(stem, static_cast<size_t>(std::max(nRoom, 0))));
    if (stem.empty())
        stem = kFallbackStem;
    CString strName(stem);
    strName += strTail;
    strName += kMediaSuffix;
    return strName;
}
