// The 512-byte buffer of the error box: a description is cut to 511 bytes, or to 510
// where the 511th byte would open a double-byte character of the code page in force.
#include <gtest/gtest.h>

#include <string>

#include "framework/CodePage.h"
#include "framework/Exceptions.h"

namespace {

const std::string kZhong = "\xd6\xd0"; // a GBK character whose trail byte is also a GBK lead byte

std::string Repeat(const std::string& s, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

struct CutCase {
    const char* name;
    UINT codePage;
    std::string description;
    std::string shown;
};

void PrintTo(const CutCase& c, std::ostream* os)
{
    *os << c.name;
}

const CutCase kCutCases[] = {
    {"LongAsciiGbk", 936, std::string(600, 'a'), std::string(511, 'a')},
    {"LongAsciiSingleByte", 1252, std::string(600, 'a'), std::string(511, 'a')},
    {"LeadByteAt511Gbk", 936, std::string(510, 'a') + kZhong, std::string(510, 'a')},
    {"LeadByteAt511SingleByte", 1252, std::string(510, 'a') + kZhong, std::string(510, 'a') + "\xd6"},
    {"LeadByteAt511Utf8", 65001, std::string(510, 'a') + "\xe4\xb8\xad", std::string(510, 'a') + "\xe4"},
    {"WholeCharacterEndsAt511", 936, std::string(509, 'a') + kZhong + kZhong, std::string(509, 'a') + kZhong},
    {"PairsOfLeadLookingBytes", 936, Repeat(kZhong, 256), Repeat(kZhong, 255)},
    {"SameBytesUnderShiftJis", 932, Repeat(kZhong, 256), Repeat(kZhong, 255) + "\xd6"},
    {"ExactlyFitsWithLeadByteLast", 936, std::string(510, 'a') + "\xd6", std::string(510, 'a') + "\xd6"},
    {"ShortIsWhole", 936, "short " + kZhong, "short " + kZhong},
    {"EndsAtNulByte", 936, std::string("abc\0def", 7), "abc"},
};

class CopyDescription : public testing::TestWithParam<CutCase> {};

TEST_P(CopyDescription, CutsLikeTheErrorBox)
{
    const CutCase& c = GetParam();
    AfxSetCodePageInForce(c.codePage);
    char buffer[512];
    ASSERT_TRUE(AfxCopyDescription(CString(c.description), buffer, sizeof buffer));
    EXPECT_EQ(std::string(buffer), c.shown);
}

INSTANTIATE_TEST_SUITE_P(Table, CopyDescription, testing::ValuesIn(kCutCases),
                         [](const testing::TestParamInfo<CutCase>& info) { return std::string(info.param.name); });

TEST(CopyDescriptionBuffer, TinyBuffers)
{
    char buffer[4] = {'x', 'x', 'x', 'x'};
    EXPECT_FALSE(AfxCopyDescription(CString("abc"), buffer, 0));
    EXPECT_EQ(buffer[0], 'x');
    EXPECT_TRUE(AfxCopyDescription(CString("abc"), buffer, 1));
    EXPECT_EQ(std::string(buffer), "");
}

TEST(CopyDescriptionBuffer, FileErrorWithLongPathIsCutBeforeTheFullStop)
{
    // "没有找到 " is 9 bytes in GBK; with a 501-byte path the full stop's lead byte is byte 511.
    AfxSetCodePageInForce(936);
    const std::string path(501, 'p');
    char buffer[512];
    ASSERT_TRUE(CFileException(CFileException::fileNotFound, 2, CString(path)).GetErrorMessage(buffer, sizeof buffer));
    EXPECT_EQ(std::string(buffer), "\xc3\xbb\xd3\xd0\xd5\xd2\xb5\xbd\x20" + path);
}

} // namespace
