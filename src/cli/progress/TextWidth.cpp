#include "TextWidth.h"

#include <algorithm>
#include <utility>

#include "CharColumns.h"
#include "framework/CharWalker.h"

namespace progress {

namespace {

constexpr std::string_view kCut = "...";

// The character at text[i]: its length in bytes and its width in columns. A double-byte
// character takes two columns, a byte that is no character of UTF-8 one.
std::pair<size_t, int> NextChar(std::string_view text, size_t i, const CCharWalker& walker)
{
    const CCharWalker::Char ch = walker.At(text, i);
    if (walker.CodePage() != 65001 || ch.nBytes == 1)
        return {ch.nBytes, static_cast<int>(ch.nBytes)};
    return {ch.nBytes, CharColumns(ch.nCodePoint)};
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
