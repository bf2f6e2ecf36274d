/*
 * Measures characters in At, which PrefixAtCharStart reaches through Length to step over whole
 * characters.
 */
#include "CharWalker.h"

CCharWalker::CCharWalker(UINT nCodePage, Utf8 utf8)
    : m_nCodePage(nCodePage)
    , m_bUtf8Sequences(nCodePage == 65001 && utf8 == Utf8::Sequences)
    , m_leadBytes(AfxGetLeadByteSet(nCodePage))
{
}

CCharWalker::Char CCharWalker::At(std::string_view text, size_t i) const
{
    const unsigned char b = static_cast<unsigned char>(text[i]);
    if (!m_bUtf8Sequences)
        return {m_leadBytes[b] && i + 1 < text.size() ? size_t{2} : size_t{1}, b};
    const size_t n = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    if (n == 1 || i + n > text.size())
        return {1, b};
    // The mask keeps the lead byte's payload bits: for E2 82 AC, n is 3, the mask 0x0F, and c
    // grows from 2 to 0x82 to 0x20AC.
    char32_t c = b & (0x7F >> n);
    for (size_t k = 1; k < n; ++k) {
        const unsigned char t = static_cast<unsigned char>(text[i + k]);
        if ((t & 0xC0) != 0x80)
            return {1, b};
        c = (c << 6) | (t & 0x3F);
    }
    return {n, c};
}

size_t CCharWalker::PrefixAtCharStart(std::string_view text, size_t nMax) const
{
    size_t nEnd = 0;
    while (nEnd < text.size()) {
        const size_t n = Length(text, nEnd);
        // A character that would cross nMax is left out whole: two-byte characters with nMax 3
        // give 2.
        if (nEnd + n > nMax)
            break;
        nEnd += n;
    }
    return nEnd;
}
