#include "TextWidth.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "framework/CharWalker.h"

namespace progress {

namespace {

constexpr std::string_view kCut = "...";

struct Range {
    char32_t first;
    char32_t last;
};

// East Asian wide and fullwidth characters, and the emoji blocks that terminals draw wide.
constexpr Range kWide[] = {
    {0x1100, 0x115F},   {0x2E80, 0x303E},   {0x3041, 0x33FF},   {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},
    {0xA000, 0xA4CF},   {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},   {0xFE30, 0xFE4F},   {0xFF00, 0xFF60},
    {0xFFE0, 0xFFE6},   {0x1F300, 0x1F64F}, {0x1F900, 0x1F9FF}, {0x20000, 0x3FFFD},
};
constexpr Range kZeroWidth[] = {{0x0300, 0x036F}, {0x200B, 0x200F}, {0xFE00, 0xFE0F}};

template <size_t N>
bool InRanges(const Range (&ranges)[N], char32_t c)
{
    return std::any_of(std::begin(ranges), std::end(ranges), [c](const Range& r) { return c >= r.first && c <= r.last; });
}

// The character at text[i]: its length in bytes and its width in columns. A double-byte
// character takes two columns, a byte that is no character of UTF-8 one.
std::pair<size_t, int> NextChar(std::string_view text, size_t i, const CCharWalker& walker)
{
    const CCharWalker::Char ch = walker.At(text, i);
    if (walker.CodePage() != 65001 || ch.nBytes == 1)
        return {ch.nBytes, static_cast<int>(ch.nBytes)};
    return {ch.nBytes, InRanges(kZeroWidth, ch.nCodePoint) ? 0 : InRanges(kWide, ch.nCodePoint) ? 2 : 1};
}

} // namespace

int DisplayWidth(std::string_view text, UINT nCodePage)
{
    const CCharWalker walker(nCodePage);
    int nWidth = 0;
    for (size_t i = 0; i < text.size();) {
        const auto [nBytes, nColumns] = NextChar(text, i, walker);
        i += nBytes;
        nWidth += nColumns;
    }
    return nWidth;
}

std::string FitToWidth(std::string_view text, int nColumns, UINT nCodePage)
{
    if (DisplayWidth(text, nCodePage) <= nColumns)
        return std::string(text);
    const int nKeep = nColumns - static_cast<int>(kCut.size());
    if (nKeep <= 0)
        return std::string(kCut.substr(0, static_cast<size_t>(std::max(nColumns, 0))));
    const CCharWalker walker(nCodePage);
    size_t nEnd = 0;
    int nWidth = 0;
    while (nEnd < text.size()) {
        const auto [nBytes, nCharColumns] = NextChar(text, nEnd, walker);
        if (nWidth + nCharColumns > nKeep)
            break;
        nWidth += nCharColumns;
        nEnd += nBytes;
    }
    return std::string(text.substr(0, nEnd)) + std::string(kCut);
}

} // namespace progress
