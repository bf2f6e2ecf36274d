// The code page in force and its conversions on the system's own tables.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "framework/CodePage.h"

namespace {

// Restores the code page in force after a test that sets it.
class CodePageWin32 : public testing::Test {
protected:
    void TearDown() override { AfxSetCodePageInForce(::GetACP()); }
};

TEST_F(CodePageWin32, SystemCodePageIsTheAnsiCodePage)
{
    EXPECT_EQ(AfxQuerySystemCodePage(), ::GetACP());
}

// The fixed lead-byte table and the system's ranges agree for the double-byte code
// pages of East Asia. (Johab is left out: the runtime's table, which the fixed one
// follows, opens it at 0x81, the system's at 0x84.)
TEST_F(CodePageWin32, FixedLeadBytesMatchTheSystem)
{
    for (const UINT nCodePage : {932u, 936u, 949u, 950u}) {
        CPINFO info{};
        if (!::GetCPInfo(nCodePage, &info))
            continue; // a code page this system does not install
        LeadByteSet system{};
        AfxQuerySystemLeadByteRanges(nCodePage, system);
        EXPECT_EQ(AfxGetLeadByteSet(nCodePage), system) << "code page " << nCodePage;
    }
}

TEST_F(CodePageWin32, SingleByteCodePagesHaveNoLeadBytes)
{
    for (const UINT nCodePage : {1252u, 1251u, 437u}) {
        const LeadByteSet set = AfxGetLeadByteSet(nCodePage);
        EXPECT_EQ(std::count(set.begin(), set.end(), true), 0) << "code page " << nCodePage;
    }
}

TEST_F(CodePageWin32, ConvertsBetweenGbkAndUtf8)
{
    AfxSetCodePageInForce(936);
    const char gbk[] = "\xCD\xF8\xD2\xB3URL\xA3\xBA"; // 网页URL：
    const char utf8[] = "\xE7\xBD\x91\xE9\xA1\xB5URL\xEF\xBC\x9A";
    EXPECT_EQ(AfxToUtf8(CString(gbk)), utf8);
    EXPECT_EQ(AfxFromUtf8(utf8), CString(gbk));
}

TEST_F(CodePageWin32, CharactersOutsideTheCodePageBecomeQuestionMarks)
{
    AfxSetCodePageInForce(1252);
    const CString converted = AfxFromUtf8("a\xE7\xBD\x91z"); // a网z
    EXPECT_EQ(converted, "a?z");
}

TEST_F(CodePageWin32, EmptyTextsStayEmpty)
{
    EXPECT_EQ(AfxToUtf8(CString()), "");
    EXPECT_TRUE(AfxFromUtf8("").IsEmpty());
}

} // namespace
