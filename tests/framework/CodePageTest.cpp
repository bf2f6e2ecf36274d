// Lead bytes per code page: where double-byte characters start.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "framework/CodePage.h"

namespace {

// Checks which bytes open a double-byte character in each code page, and how text converts between
// UTF-8 and the code page in force. The rows probe AfxGetLeadByteSet on both sides of the range
// edges, and a separate loop covers ASCII. The conversion test sets the code page first, because
// AfxFromUtf8 and AfxToUtf8 take it from there and not from an argument.
struct LeadByteRow {
    UINT codePage;
    unsigned byte;
    bool lead;
};

void PrintTo(const LeadByteRow& row, std::ostream* os)
{
    *os << "code page " << row.codePage << ", byte " << row.byte;
}

// The edges of every range, for each code page that has double-byte characters, and
// code pages that have none.
const LeadByteRow kRows[] = {
    {932, 0x80, false}, {932, 0x81, true}, {932, 0x9F, true}, {932, 0xA0, false},
    {932, 0xDF, false}, {932, 0xE0, true}, {932, 0xFC, true}, {932, 0xFD, false},
    {936, 0x7F, false}, {936, 0x80, false}, {936, 0x81, true}, {936, 0xFE, true}, {936, 0xFF, false},
    {949, 0x80, false}, {949, 0x81, true}, {949, 0xFE, true}, {949, 0xFF, false},
    {950, 0x80, false}, {950, 0x81, true}, {950, 0xFE, true}, {950, 0xFF, false},
    {1361, 0x80, false}, {1361, 0x81, true}, {1361, 0xD3, true}, {1361, 0xD4, false},
    {1361, 0xD7, false}, {1361, 0xD8, true}, {1361, 0xDE, true}, {1361, 0xDF, false},
    {1361, 0xE0, true}, {1361, 0xF9, true}, {1361, 0xFA, false},
    {65001, 0xC3, false}, {65001, 0xE4, false},
    {1252, 0x81, false}, {1252, 0xD6, false},
    {20127, 0x81, false},
};

class LeadBytes : public testing::TestWithParam<LeadByteRow> {};

TEST_P(LeadBytes, MatchTheTable)
{
    const LeadByteRow& row = GetParam();
    EXPECT_EQ(AfxGetLeadByteSet(row.codePage)[row.byte], row.lead);
}

INSTANTIATE_TEST_SUITE_P(Table, LeadBytes, testing::ValuesIn(kRows),
                         [](const testing::TestParamInfo<LeadByteRow>& info) {
                             char name[32];
                             // Page and byte together make the name unique, such as Cp936_7F. The
                             // longest, Cp65001_E4, is 10 characters and fits the buffer.
                             std::snprintf(name, sizeof name, "Cp%u_%02X", info.param.codePage, info.param.byte);
                             return std::string(name);
                         });

TEST(LeadBytes, AsciiNeverLeads)
{
    for (const UINT codePage : {932u, 936u, 949u, 950u, 1361u}) {
        const LeadByteSet set = AfxGetLeadByteSet(codePage);
        // Bytes below 0x80 can still be the second byte of a character, so this shows only that
        // none of them starts one.
        for (unsigned b = 0; b < 0x80; ++b)
            EXPECT_FALSE(set[b]) << codePage << " " << b;
    }
}

TEST(CodePageConversion, RoundTripsThroughUtf8)
{
    AfxSetCodePageInForce(936);
    const CString gbk = AfxFromUtf8("内存不足。");
    // Five characters become ten bytes, two for each, the full stop included.
    EXPECT_EQ(gbk, "\xc4\xda\xb4\xe6\xb2\xbb\xd7\xe3\xa1\xa3");
    EXPECT_EQ(AfxToUtf8(gbk), "内存不足。");
    AfxSetCodePageInForce(1252);
    // Code page 1252 has no such character, so a question mark replaces it and the original cannot
    // be recovered from the result.
    EXPECT_EQ(AfxFromUtf8("a中b"), "a?b");
}

} // namespace
