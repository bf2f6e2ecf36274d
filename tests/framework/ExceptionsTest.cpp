// The descriptions that the error box shows, per exception, in the code page in force.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "framework/CodePage.h"
#include "framework/Exceptions.h"

namespace {

// Describe runs GetErrorMessage on a marked buffer and returns its result with the text, and the
// tests compare both for file, memory, internet and user exceptions. The wording depends on a code
// page that is set outside the exception objects, so a test that compares text sets it just before
// asking for a description.
constexpr UINT kUtf8 = 65001;
constexpr UINT kGbk = 936;

struct Described {
    BOOL bHas;
    std::string text;
};

Described Describe(const CException& e)
{
    char buffer[512];
    // The 'x' fill holds no terminator, so the text can come out empty only if GetErrorMessage
    // itself writes a zero byte, which it must do on failure too.
    std::memset(buffer, 'x', sizeof buffer);
    // Starts at a value other than the expected 0, so an untouched help context shows up, whether
    // or not there is a description.
    UINT nHelp = 99;
    const BOOL bHas = e.GetErrorMessage(buffer, sizeof buffer, &nHelp);
    EXPECT_EQ(nHelp, 0u);
    return {bHas, buffer};
}

struct FileCase {
    const char* name;
    UINT codePage;
    int cause;
    std::string path;
    std::string description;
};

void PrintTo(const FileCase& c, std::ostream* os)
{
    *os << c.name;
}

// In PathBytesKept the path's own %1 is not replaced a second time, and \xff, which is not valid
// UTF-8, passes through unchanged.
const FileCase kFileCases[] = {
    {"NotFound", kUtf8, CFileException::fileNotFound, "/srv/page.html", "没有找到 /srv/page.html。"},
    {"Generic", kUtf8, CFileException::genericException, "/a", "访问 /a 时发生了未知错误。"},
    {"BadPath", kUtf8, CFileException::badPath, "/a", "/a 包含错误的路径。"},
    {"AccessDenied", kUtf8, CFileException::accessDenied, "/a", "拒绝访问 /a。"},
    {"Sharing", kUtf8, CFileException::sharingViolation, "/a", "访问 /a 时遇到了共享冲突。"},
    {"EndOfFile", kUtf8, CFileException::endOfFile, "/a", "访问 /a 时尝试越过其结尾。"},
    {"NoneHasNoPlaceholder", kUtf8, CFileException::none, "/a", "未发生错误。"},
    {"UnnamedFile", kUtf8, CFileException::fileNotFound, "", "没有找到 未命名的文件。"},
    {"PathBytesKept", kUtf8, CFileException::fileNotFound, "/tmp/%1 \xff.txt", "没有找到 /tmp/%1 \xff.txt。"},
    {"NotFoundGbk", kGbk, CFileException::fileNotFound, "/p", "\xc3\xbb\xd3\xd0\xd5\xd2\xb5\xbd\x20/p\xa1\xa3"},
    {"UnnamedGbk", kGbk, CFileException::fileNotFound, "",
     "\xc3\xbb\xd3\xd0\xd5\xd2\xb5\xbd\x20\xce\xb4\xc3\xfc\xc3\xfb\xb5\xc4\xce\xc4\xbc\xfe\xa1\xa3"},
};

class FileExceptionDescription : public testing::TestWithParam<FileCase> {};

TEST_P(FileExceptionDescription, IsTheCauseMessageWithThePath)
{
    const FileCase& c = GetParam();
    AfxSetCodePageInForce(c.codePage);
    const Described d = Describe(CFileException(c.cause, 0, CString(c.path)));
    EXPECT_TRUE(d.bHas);
    EXPECT_EQ(d.text, c.description);
}

INSTANTIATE_TEST_SUITE_P(Table, FileExceptionDescription, testing::ValuesIn(kFileCases),
                         [](const testing::TestParamInfo<FileCase>& info) { return std::string(info.param.name); });

TEST(ExceptionDescription, FileCauseOutsideTheTableHasNone)
{
    AfxSetCodePageInForce(kUtf8);
    const Described d = Describe(CFileException(15, 0, CString("/a")));
    EXPECT_FALSE(d.bHas);
    EXPECT_EQ(d.text, "");
}

TEST(ExceptionDescription, Memory)
{
    AfxSetCodePageInForce(kUtf8);
    EXPECT_EQ(Describe(CMemoryException()).text, "内存不足。");
    AfxSetCodePageInForce(kGbk);
    EXPECT_EQ(Describe(CMemoryException()).text, "\xc4\xda\xb4\xe6\xb2\xbb\xd7\xe3\xa1\xa3");
}

TEST(ExceptionDescription, InternetCodesOfTheNetworkLayerHaveText)
{
    // SCOPED_TRACE names the code in a failure, since all of the codes share the same checks.
    for (const DWORD code : {12002u, 12004u, 12005u, 12006u, 12007u, 12029u, 12030u, 12152u, 12156u, 12157u, 12175u}) {
        SCOPED_TRACE(code);
        AfxSetCodePageInForce(kUtf8);
        const Described utf8 = Describe(CInternetException(code));
        EXPECT_TRUE(utf8.bHas);
        EXPECT_FALSE(utf8.text.empty());
        // The same text, converted to the code page in force.
        AfxSetCodePageInForce(kGbk);
        const Described gbk = Describe(CInternetException(code));
        EXPECT_TRUE(gbk.bHas);
        // Different bytes here, and the same UTF-8 after converting back on the next line, rule
        // out text that was handed over without conversion.
        EXPECT_NE(gbk.text, utf8.text);
        EXPECT_EQ(AfxToUtf8(CString(gbk.text)), utf8.text);
    }
}

TEST(ExceptionDescription, InternetCodeWithoutTextHasNone)
{
    AfxSetCodePageInForce(kUtf8);
    // 12001 and 12003 lie beside codes that do have text, 12002 and 12004, so a test by range
    // would not pass.
    for (const DWORD code : {0u, 1u, 12001u, 12003u, 12345u}) {
        SCOPED_TRACE(code);
        const Described d = Describe(CInternetException(code));
        EXPECT_FALSE(d.bHas);
        EXPECT_EQ(d.text, "");
    }
}

TEST(ExceptionDescription, UserExceptionHasNone)
{
    EXPECT_FALSE(Describe(CUserException()).bHas);
}

} // namespace
