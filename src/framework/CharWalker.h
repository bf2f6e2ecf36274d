// One character at a time through a text in a code page: where characters start, how
// many bytes each takes and, in UTF-8, which one it is. Every walk over characters in
// the program goes through here, so all agree on one rule:
//
//   a double-byte code page: a lead byte and the byte after it, whatever that byte is;
//     a lead byte with nothing after it stands alone;
//   UTF-8 (65001): a lead byte and the continuation bytes its value asks for, when all
//     of them are there and are continuation bytes; any other byte stands alone;
//   every other code page: one byte.
// Windows' own functions of the ANSI code page (IsDBCSLeadByteEx, CharNextExA) know no
// UTF-8 sequences; a walk that has to cut as they do asks for UTF-8 byte by byte.
#pragma once

#include <cstddef>
#include <string_view>

#include "CodePage.h"

class CCharWalker {
public:
    enum class Utf8 { Sequences, Bytes };

    explicit CCharWalker(UINT nCodePage, Utf8 utf8 = Utf8::Sequences);

    struct Char {
        size_t nBytes;
        // In UTF-8 the code point of a whole sequence; otherwise the first byte's value.
        char32_t nCodePoint;
    };

    // The character that starts at text[i], i < text.size().
    Char At(std::string_view text, size_t i) const;
    size_t Length(std::string_view text, size_t i) const { return At(text, i).nBytes; }

    // Whether the byte opens a double-byte character in this code page.
    bool IsLeadByte(unsigned char b) const { return m_leadBytes[b]; }
    // Whether text[i] is a lead byte that the end of the text cuts off.
    bool IsCutLead(std::string_view text, size_t i) const { return m_leadBytes[static_cast<unsigned char>(text[i])] && i + 1 == text.size(); }

    // The length of the longest start of text, at most nMax bytes, that ends at a
    // character start.
    size_t PrefixAtCharStart(std::string_view text, size_t nMax) const;

    UINT CodePage() const { return m_nCodePage; }

private:
    UINT m_nCodePage;
    bool m_bUtf8Sequences;
    LeadByteSet m_leadBytes;
};
