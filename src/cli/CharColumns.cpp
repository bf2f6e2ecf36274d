/*
 * Looks a character up in two small tables of inclusive code point ranges, one for zero width and
 * one for double width; a character in neither takes one column.
 */
#include "CharColumns.h"

#include <algorithm>
#include <iterator>

namespace {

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

} // namespace

int CharColumns(char32_t c)
{
    // U+0301 is in the first table and gives 0, U+4E2D falls in 0x4E00 to 0x9FFF and gives 2, 'A'
    // gives 1.
    return InRanges(kZeroWidth, c) ? 0 : InRanges(kWide, c) ? 2 : 1;
}
