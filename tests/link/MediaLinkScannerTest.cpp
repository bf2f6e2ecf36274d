/*
 * Checks how a media link is taken from a line of page text, and above all that the search
 * respects double-byte characters, where a byte that looks like ASCII may be the second half of a
 * character. A table drives ScanLine through marker, delimiter and code page cases. A second group
 * tests the underlying search, FindAtCharBoundary, first on fixed cases and then against a simple
 * character walk. The last test reuses one scanner to show that a line leaves no trace in the
 * next.
 */
#include <gtest/gtest.h>

#include <string>

#include "link/MediaLinkScanner.h"

namespace {

constexpr char kHost[] = "media.example";
constexpr char kPrefix[] = "http://media.example/djmusic/";
constexpr UINT kSingleByte = 1252;
constexpr UINT kGbk = 936;

struct LineCase {
    // Becomes part of the test's name, so it must be unique and made of letters, digits and
    // underscores only.
    const char* name;
    // A std::string and not a char pointer, because some lines contain NUL bytes.
    std::string line;
    UINT codePage;
    bool found;
    // Found with an empty reference is a valid outcome: the link is then kPrefix followed directly
    // by ".mp4".
    std::string reference; // meaningful when found
};

class ScanLineTable : public testing::TestWithParam<LineCase> {};

// After "file:" two bytes are skipped, and the reference runs to one byte before the first comma
// in the tail. For "file: 'abc', y" the tail is "abc', y" with the comma at 4, so three bytes
// remain: "abc". A comma at 0 or 1, or none at all, gives an empty reference.
TEST_P(ScanLineTable, YieldsTheReferenceOfTheFirstMarker)
{
    const LineCase& c = GetParam();
    const CMediaLinkScanner scanner(kHost, c.codePage);
    // The preset text shows that a line without a marker leaves the caller's string alone.
    CString link("untouched");
    const BOOL found = scanner.ScanLine(CString(c.line), link);
    ASSERT_EQ(found, c.found ? TRUE : FALSE);
    if (c.found)
        EXPECT_EQ(link.Str(), kPrefix + c.reference + ".mp4");
    else
        EXPECT_EQ(link.Str(), "untouched");
}

using namespace std::string_literals;

// Under GBK, 0xB0 takes the "f" after it as its second byte, so that marker does not count. The
// skip goes by bytes: in "file: \xB0\xA1,x'," it swallows the blank and 0xB0, then 0xA1 pairs with
// the comma, and the next comma ends the reference at "\xA1,x". Literals are split after a hex
// escape because the "f" of "file" would be read as another hex digit, and the s suffix keeps text
// after an embedded NUL.
INSTANTIATE_TEST_SUITE_P(
    Lines, ScanLineTable,
    testing::Values(
        LineCase{"MarkerInsideLine", "x file: 'abc', y", kSingleByte, true, "abc"},
        LineCase{"NoDelimiterAfterSkip", "file: 'abc'", kSingleByte, true, ""},
        LineCase{"DelimiterFirstInTail", "file: ',abc', x", kSingleByte, true, ""},
        LineCase{"DelimiterAtOneInTail", "file: 'a,bc", kSingleByte, true, ""},
        LineCase{"DelimiterAtTwoInTail", "file: 'ab,", kSingleByte, true, "a"},
        LineCase{"DelimiterInsideSkip", "file:,'abc', x", kSingleByte, true, "abc"},
        LineCase{"MarkerAtEndOfLine", "abc file:", kSingleByte, true, ""},
        LineCase{"SkipReachesEnd", "file:x", kSingleByte, true, ""},
        LineCase{"SkipReachesPastEnd", "file:xy", kSingleByte, true, ""},
        LineCase{"FirstMarkerCounts", "file: 'a', file: 'b',", kSingleByte, true, "a"},
        LineCase{"MarkerEndsLongerWord", "profile: 'abc', x", kSingleByte, true, "abc"},
        LineCase{"CaseSensitive", "File: 'abc',", kSingleByte, false, ""},
        LineCase{"EmptyLine", "", kSingleByte, false, ""},
        LineCase{"MarkerIsTrailByteUnderGbk", "\xB0" "file: 'abc',", kGbk, false, ""},
        LineCase{"SameLineSingleByte", "\xB0" "file: 'abc',", kSingleByte, true, "abc"},
        LineCase{"LaterMarkerAtCharStart", "\xB0" "file: 'x', file: 'abc',", kGbk, true, "abc"},
        LineCase{"MarkerAfterWholeGbkChar", "\xB0\xA1" "file: 'abc',", kGbk, true, "abc"},
        LineCase{"Utf8PageUnderGbk", "\xE4\xB8\xAD" "file: 'abc',", kGbk, false, ""},
        LineCase{"Utf8PageUnderGbkWithBlank", "\xE4\xB8\xAD file: 'abc',", kGbk, true, "abc"},
        LineCase{"TailStartsWithLeadByte", "file: \xB0\xA1,x',", kGbk, true, "\xA1,x"},
        LineCase{"TailStartsWithLeadByteSingleByte", "file: \xB0\xA1,x',", kSingleByte, true, ""},
        LineCase{"NulEndsMarkerSearch", "ab\0file: 'abc',"s, kSingleByte, false, ""},
        LineCase{"NulEndsDelimiterSearch", "file: 'ab\0c',"s, kSingleByte, true, ""},
        LineCase{"NulInsideSkip", "file:\0'abc',"s, kSingleByte, true, "abc"},
        LineCase{"TrailingLeadByteEndsSearch", "file: 'ab\x81", kGbk, true, ""},
        LineCase{"CarriageReturnAfterDelimiter", "file: 'abc',\r", kSingleByte, true, "abc"},
        LineCase{"CarriageReturnWithoutDelimiter", "file: 'abc'\r", kSingleByte, true, ""},
        LineCase{"Utf8CodePageIsSingleByte", "\xE4\xB8\xAD" "file: 'abc',", 65001, true, "abc"},
        LineCase{"ShiftJisTrailInLowRange", "\x81" "file: 'abc',", 932, false, ""},
        LineCase{"ShiftJisGapIsSingleByte", "\xA0" "file: 'abc',", 932, true, "abc"},
        LineCase{"JohabGapIsSingleByte", "\xD5" "file: 'abc',", 1361, true, "abc"},
        LineCase{"JohabLeadByte", "\xD8" "file: 'abc',", 1361, false, ""}),
    [](const testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

struct FindCase {
    const char* text;
    const char* pattern;
    UINT codePage;
    int expected;
};

// Results are byte offsets, not character counts: in "\xB0,," the first comma belongs to the
// character at 0, so the match is at 2. With an odd run of lead bytes the last one takes the
// comma; with an even run the comma stands free.
TEST(FindAtCharBoundary, StepsOverDoubleByteCharacters)
{
    const FindCase cases[] = {
        {"abcabc", "c", kSingleByte, 2},
        {"abc", "abcd", kSingleByte, -1},
        {"", ",", kSingleByte, -1},
        {"\xB0,\xB0,", ",", kGbk, -1},
        {"\xB0,,", ",", kGbk, 2},
        {"\xB0\xB0\xB0,", ",", kGbk, -1},
        {"\xB0\xB0\xB0\xB0,", ",", kGbk, 4},
        {"a\xB0\xB0\xB0,", ",", kGbk, -1},
        {"\xB0", "\xB0", kGbk, 0},
        {"x\xB0", "\xB0", kGbk, 1},
    };
    for (const FindCase& c : cases) {
        const CMediaLinkScanner scanner(kHost, c.codePage);
        EXPECT_EQ(scanner.FindAtCharBoundary(c.text, c.pattern), c.expected) << c.text << " / " << c.pattern;
    }
}

// Reference walk over character starts, as plain as it gets.
int NaiveFind(const std::string& text, const std::string& pattern, const LeadByteSet& lead)
{
    // The comparison comes before the step, so a lone lead byte at the end can still match. A step
    // of 2 may pass the end, which the sum in the condition handles.
    for (size_t i = 0; i + pattern.size() <= text.size();) {
        if (text.compare(i, pattern.size(), pattern) == 0)
            return static_cast<int>(i);
        i += lead[static_cast<unsigned char>(text[i])] ? 2 : 1;
    }
    return -1;
}

TEST(FindAtCharBoundary, AgreesWithACharacterWalkOnMixedText)
{
    // Deterministic mixed text: GBK-looking bytes, ASCII, markers and delimiters.
    const char alphabet[] = {'\xB0', '\xA1', '\x81', 'f', 'i', 'l', 'e', ':', ',', ' ', '\x40', '\xFE'};
    unsigned seed = 12345;
    for (UINT codePage : {kGbk, 932u, 1361u, kSingleByte}) {
        const CMediaLinkScanner scanner(kHost, codePage);
        // The walk takes its lead bytes from AfxGetLeadByteSet and not from a table of its own, so
        // agreement here is about stepping; which bytes lead is covered by the fixed cases above.
        const LeadByteSet lead = AfxGetLeadByteSet(codePage);
        for (int round = 0; round < 2000; ++round) {
            std::string text;
            const int length = static_cast<int>(seed % 40);
            for (int i = 0; i < length; ++i) {
                seed = seed * 1103515245u + 12345u;
                text += alphabet[(seed >> 16) % sizeof alphabet];
            }
            // The alphabet has no NUL, so the C string given to the scanner and the std::string
            // given to the walk have the same length.
            for (const char* pattern : {"file:", ",", "\xA1,"})
                ASSERT_EQ(scanner.FindAtCharBoundary(text.c_str(), pattern), NaiveFind(text, pattern, lead))
                    << "code page " << codePage << " text " << testing::PrintToString(text);
        }
    }
}

TEST(ScanLine, ScannerKeepsNothingBetweenLines)
{
    const CMediaLinkScanner scanner(kHost, kSingleByte);
    CString link;
    EXPECT_FALSE(scanner.ScanLine(CString("no marker here"), link));
    EXPECT_TRUE(scanner.ScanLine(CString("file: 'one',"), link));
    EXPECT_EQ(link.Str(), std::string(kPrefix) + "one.mp4");
    // The same string is passed again while it still holds the first link, so the result must
    // replace it and not be appended.
    EXPECT_TRUE(scanner.ScanLine(CString("file: 'two',"), link));
    EXPECT_EQ(link.Str(), std::string(kPrefix) + "two.mp4");
}

} // namespace
