// Where characters start in each kind of code page, and the cut at a character start.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/CharWalker.h"

namespace {

// Walks texts in several code pages and checks how many bytes each character takes, where a text
// may be cut and which code points UTF-8 gives. Each row lists the expected lengths in order, and
// CharWalk steps through the text by the lengths that CCharWalker itself reports.
struct WalkRow {
    const char* what;
    UINT codePage;
    std::string text;
    std::vector<size_t> lengths;
};

void PrintTo(const WalkRow& row, std::ostream* os)
{
    *os << row.what;
}

const WalkRow kWalks[] = {
    {"a lead byte takes the next byte, a separator included", 936, "\x81\\a", {2, 1}},
    {"a lead byte takes even a byte that cannot trail it", 936, "\x81.mp4", {2, 1, 1, 1}},
    {"a lead byte at the end stands alone", 936, "a\xD6", {1, 1}},
    {"lead bytes of Shift_JIS only", 932, "\xA0\xE0\x41", {1, 2}},
    {"a whole UTF-8 sequence", 65001, "\xE4\xB8\xAD" "a", {3, 1}},
    {"a UTF-8 lead before a byte that does not continue it", 65001, "\xC3\x01", {1, 1}},
    {"a UTF-8 sequence cut by the end", 65001, "\xE4\xB8", {1, 1}},
    {"a stray continuation byte", 65001, "\x80" "a", {1, 1}},
    {"one byte each in a single-byte code page", 1252, "\xC3\xA9", {1, 1}},
};

class CharWalk : public testing::TestWithParam<WalkRow> {};

TEST_P(CharWalk, StepsOverWholeCharacters)
{
    const WalkRow& row = GetParam();
    const CCharWalker walker(row.codePage);
    std::vector<size_t> lengths;
    // Each step uses the length just added, so Length must be at least 1 even for a damaged byte,
    // or the loop would not end.
    for (size_t i = 0; i < row.text.size(); i += lengths.back())
        lengths.push_back(walker.Length(row.text, i));
    EXPECT_EQ(lengths, row.lengths);
}

INSTANTIATE_TEST_SUITE_P(Rows, CharWalk, testing::ValuesIn(kWalks));

TEST(CharWalk, CutsOnlyAtCharacterStarts)
{
    // Offset 3 falls between the two bytes of a character, so the cut moves back to 2. Offset 4 is
    // already a character start, and an offset past the end gives the whole length.
    EXPECT_EQ(CCharWalker(936).PrefixAtCharStart("ab\xD6\xD0" "c", 3), 2u);
    EXPECT_EQ(CCharWalker(936).PrefixAtCharStart("ab\xD6\xD0" "c", 4), 4u);
    EXPECT_EQ(CCharWalker(65001).PrefixAtCharStart("a\xE4\xB8\xAD", 3), 1u);
    EXPECT_EQ(CCharWalker(1252).PrefixAtCharStart("abc", 9), 3u);
}

TEST(CharWalk, GivesUtf8CodePoints)
{
    EXPECT_EQ(CCharWalker(65001).At("\xE4\xB8\xAD", 0).nCodePoint, U'\u4E2D');
    EXPECT_EQ(CCharWalker(65001).At("\xF0\x9F\x8E\xB5", 0).nCodePoint, U'\U0001F3B5');
}

} // namespace
