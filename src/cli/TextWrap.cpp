/*
 * Measures and wraps UTF-8 text by terminal columns, not bytes. WrapText first has the text cut
 * into chunks that must stay whole, then fills lines with them greedily; both it and TextColumns
 * step through the bytes with DecodeAt and take widths from CharColumns.
 */
#include "TextWrap.h"

#include "CharColumns.h"

namespace {

struct Char {
    size_t nBytes;
    char32_t c;
};

// The lead byte gives the length: E4 B8 AD is three bytes and yields U+4E2D. A stray continuation
// byte or a sequence cut off by the end counts as one byte, so callers' loops always advance.
Char DecodeAt(std::string_view text, size_t i)
{
    const unsigned char b = static_cast<unsigned char>(text[i]);
    const size_t n = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    if (n == 1 || i + n > text.size())
        return {1, b};
    char32_t c = b & (0x7F >> n);
    for (size_t k = 1; k < n; ++k)
        c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    return {n, c};
}

bool IsClosingMark(char32_t c)
{
    return std::u32string_view(U"，。、；：！？）」』》〉】”’．").find(c) != std::u32string_view::npos;
}

bool IsOpeningMark(char32_t c)
{
    return std::u32string_view(U"（「『《〈【“‘").find(c) != std::u32string_view::npos;
}

// A piece of text no line may break inside, and whether spaces stood before it.
struct Chunk {
    std::string text;
    int nColumns = 0;
    bool bSpaceBefore = false;
};

std::vector<Chunk> SplitIntoChunks(std::string_view text)
{
    std::vector<Chunk> chunks;
    bool bSpace = false;
    char32_t previous = 0;
    for (size_t i = 0; i < text.size();) {
        const Char ch = DecodeAt(text, i);
        const std::string_view bytes = text.substr(i, ch.nBytes);
        i += ch.nBytes;
        if (ch.c == ' ' || ch.c == '\n' || ch.c == '\t') {
            bSpace = true;
            continue;
        }
        const int nColumns = CharColumns(ch.c);
        const bool bWide = nColumns == 2;
        const bool bPreviousWide = previous != 0 && CharColumns(previous) == 2;
        // The first character must open a chunk, as back() needs one. Without a space, a break
        // needs a wide character on either side, so "ab" stays whole.
        const bool bMayBreak = chunks.empty() || bSpace
            || ((bWide || bPreviousWide) && !IsClosingMark(ch.c) && !IsOpeningMark(previous));
        if (bMayBreak)
            chunks.push_back(Chunk{std::string(), 0, bSpace && !chunks.empty()});
        chunks.back().text += bytes;
        chunks.back().nColumns += nColumns;
        bSpace = false;
        previous = ch.c;
    }
    return chunks;
}

} // namespace

int TextColumns(std::string_view utf8)
{
    int nColumns = 0;
    for (size_t i = 0; i < utf8.size();) {
        const Char ch = DecodeAt(utf8, i);
        nColumns += CharColumns(ch.c);
        i += ch.nBytes;
    }
    return nColumns;
}

std::vector<std::string> WrapText(std::string_view utf8, int nColumns)
{
    std::vector<std::string> lines;
    int nLine = 0;
    for (const Chunk& chunk : SplitIntoChunks(utf8)) {
        const int nSpace = chunk.bSpaceBefore ? 1 : 0;
        // A space counts only if the chunk stays on the line: with 10 columns, 6 + 1 + 4 is too
        // wide, so the chunk starts a new line without it.
        if (lines.empty() || (nLine > 0 && nLine + nSpace + chunk.nColumns > nColumns)) {
            lines.push_back(chunk.text);
            nLine = chunk.nColumns;
            continue;
        }
        if (nSpace != 0)
            lines.back() += ' ';
        lines.back() += chunk.text;
        nLine += nSpace + chunk.nColumns;
    }
    // Empty or blank text still gives one empty line.
    if (lines.empty())
        lines.emplace_back();
    return lines;
}
