// The framework's strings as the Windows backend loads them: from the string table
// linked into this program, converted to the code page in force.
#include <windows.h>

#include <gtest/gtest.h>

#include <string_view>

#include "framework/CodePage.h"
#include "framework/Exceptions.h"
#include "framework/Strings.h"

namespace {

struct Entry {
    UINT nID;
    std::string_view utf8;
};

// Each AFX_STRING line of the list expands to one {id, text} entry and its English text is
// dropped, so a string added to the list is tested without a change here.
constexpr Entry kEntries[] = {
#define AFX_STRING(id, text, english) {id, text},
#include "framework/FrameworkStrings.inc"
#undef AFX_STRING
};

TEST(StringsWin32, TableLinkedIntoTheProgramHoldsEveryFrameworkString)
{
    // Asks Windows directly, with the executable's own module handle, so a failure here points at
    // the linked table and not at AfxLoadString.
    for (const Entry& entry : kEntries) {
        wchar_t text[256] = {};
        EXPECT_GT(::LoadStringW(::GetModuleHandleA(nullptr), entry.nID, text, 256), 0) << std::hex << entry.nID;
    }
}

TEST(StringsWin32, LoadsEachStringInTheCodePageInForce)
{
    for (const Entry& entry : kEntries) {
        CString str;
        ASSERT_TRUE(AfxLoadString(entry.nID, str)) << std::hex << entry.nID;
        // Converted back to UTF-8, the one expected text serves whichever code page is in force.
        EXPECT_EQ(AfxToUtf8(str), entry.utf8) << std::hex << entry.nID;
    }
}

TEST(StringsWin32, UnknownIdLoadsNothing)
{
    CString str("kept");
    EXPECT_FALSE(AfxLoadString(0xE000, str)); // no application title in the table
}

TEST(StringsWin32, FileErrorDescriptionInGbk)
{
    // The expected text is spelled in GBK bytes, two to each Chinese character, so it holds under
    // code page 936 only.
    if (AfxGetCodePageInForce() != 936)
        GTEST_SKIP() << "needs code page 936, has " << AfxGetCodePageInForce();
    const CFileException e(CFileException::fileNotFound, ERROR_FILE_NOT_FOUND, "C:\\a.txt");
    char text[512];
    ASSERT_TRUE(e.GetErrorMessage(text, sizeof text));
    EXPECT_STREQ(text, "\xC3\xBB\xD3\xD0\xD5\xD2\xB5\xBD C:\\a.txt\xA1\xA3"); // 没有找到 C:\a.txt。
}

TEST(StringsWin32, MemoryErrorDescription)
{
    const CMemoryException e;
    char text[512];
    ASSERT_TRUE(e.GetErrorMessage(text, sizeof text));
    // Compared as UTF-8, unlike the test above, so no particular code page is asked for.
    EXPECT_EQ(AfxToUtf8(text), "内存不足。");
}

} // namespace
