// Text in the code page in force to UTF-8, by one rule on every platform, the one
// browsers follow (the WHATWG Encoding Standard) wherever the systems' tables allow:
//
//   - ASCII bytes are themselves;
//   - a character the code page does not define becomes U+FFFD; when a lead byte is
//     followed by a byte that cannot complete it, that byte is read afresh if it is
//     ASCII, and taken with the lead byte otherwise;
//   - characters that a table defines only as private-use code points (U+E000 to
//     U+F8FF) count as undefined: Windows' tables hold them where the other systems'
//     have nothing, so only thus do both builds give the same text;
//   - 1252's five undefined bytes (0x81, 0x8D, 0x8F, 0x90, 0x9D) are U+0081, U+008D,
//     U+008F, U+0090, U+009D; byte 0x80 alone in a double-byte code page is U+0080 in
//     932 and 950, U+20AC in 936, undefined in the others;
//   - in UTF-8, every byte that does not start a well-formed sequence becomes U+FFFD.
#include "CharDecoder.h"
#include "CharWalker.h"
#include "CodePage.h"

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

void AppendUtf8(char32_t c, std::string& out)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

bool IsWellFormedUtf8(const CCharWalker::Char& ch, unsigned char lead)
{
    switch (ch.nBytes) {
    case 2:
        return ch.nCodePoint >= 0x80;
    case 3:
        return ch.nCodePoint >= 0x800 && (ch.nCodePoint < 0xD800 || ch.nCodePoint > 0xDFFF);
    case 4:
        return lead <= 0xF4 && ch.nCodePoint >= 0x10000 && ch.nCodePoint <= 0x10FFFF;
    default:
        return false;
    }
}

bool IsPrivateUse(std::string_view utf8)
{
    // U+E000 to U+F8FF: EE 80 80 to EF A3 BF.
    if (utf8.size() != 3)
        return false;
    const unsigned char b0 = static_cast<unsigned char>(utf8[0]);
    const unsigned char b1 = static_cast<unsigned char>(utf8[1]);
    return b0 == 0xEE || (b0 == 0xEF && b1 <= 0xA3);
}

// The rule's fixed answers for single bytes, before any table: 0 when the table decides.
// U+FFFD stands for undefined.
char32_t FixedSingleByte(UINT nCodePage, unsigned char b)
{
    switch (nCodePage) {
    case 1252:
        return b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D ? b : 0;
    case 20127:
        return 0xFFFD;
    case 932:
    case 950:
        return b == 0x80 ? 0x80 : 0;
    case 936:
        return b == 0x80 ? 0x20AC : 0;
    case 949:
    case 1361:
        return b == 0x80 ? 0xFFFD : 0;
    default:
        return 0;
    }
}

} // namespace

std::string AfxToUtf8(const CString& str)
{
    const UINT nCodePage = AfxGetCodePageInForce();
    const std::string_view text = str.View();
    const CCharWalker walker(nCodePage);
    CCharDecoder decoder(nCodePage);
    std::string out;
    out.reserve(text.size() + text.size() / 2);
    std::string decoded;
    for (size_t i = 0; i < text.size();) {
        const unsigned char b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) {
            out += static_cast<char>(b);
            ++i;
            continue;
        }
        const CCharWalker::Char ch = walker.At(text, i);
        if (nCodePage == 65001) {
            const bool bWellFormed = IsWellFormedUtf8(ch, b);
            out += bWellFormed ? text.substr(i, ch.nBytes) : kReplacement;
            i += bWellFormed ? ch.nBytes : 1;
            continue;
        }
        const char32_t fixed = ch.nBytes == 1 ? FixedSingleByte(nCodePage, b) : 0;
        if (fixed != 0) {
            AppendUtf8(fixed, out);
            ++i;
            continue;
        }
        decoded.clear();
        if (decoder.Decode(text.substr(i, ch.nBytes), decoded) && !IsPrivateUse(decoded)) {
            out += decoded;
            i += ch.nBytes;
            continue;
        }
        out += kReplacement;
        const bool bTrailIsAscii = ch.nBytes == 2 && static_cast<unsigned char>(text[i + 1]) < 0x80;
        i += bTrailIsAscii ? 1 : ch.nBytes;
    }
    return out;
}
