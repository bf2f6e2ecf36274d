// The page reader over file URLs: real files in a temporary directory.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "PageReading.h"
#include "TempFiles.h"
#include "framework/CodePage.h"
#include "framework/Exceptions.h"
#include "link/PageReader.h"
#include "link/ResolveMediaLink.h"

namespace {

using quarntest::FileUrl;
using quarntest::Lines;
using quarntest::ReadAll;
using quarntest::TempDir;
std::string Run(std::size_t n, char ch)
{
    return std::string(n, ch);
}

std::string Bytes(const char* p, std::size_t n)
{
    return std::string(p, n);
}

class PageReaderFile : public testing::Test {
protected:
    void SetUp() override { AfxSetCodePageInForce(65001); }

    Lines ReadFileUrl(const std::string& url)
    {
        CPageReader reader;
        reader.Open(CString(url));
        return ReadAll(reader);
    }

    TempDir m_dir;
};

struct FileCase {
    const char* name;
    std::string bytes;
    Lines lines;
};

void PrintTo(const FileCase& c, std::ostream* os)
{
    *os << c.name;
}

const FileCase kFileCases[] = {
    {"Empty", "", {}},
    {"NoLineFeed", "abc", {"abc"}},
    {"CrLf", "one\r\ntwo\r\n", {"one", "two"}},
    {"Lf", "one\ntwo\n", {"one", "two"}},
    {"LoneCrStays", "a\rb\n", {"a\rb"}},
    {"CrOnlyLineEndsStay", "one\rtwo\r", {"one\rtwo\r"}},
    {"CrBeforeCrLf", "\r\r\nx\n", {"\r", "x"}},
    {"CrAtEnd", "abc\r", {"abc\r"}},
    {"TwoLfsGiveEmptyLine", "a\n\nb\n", {"a", "", "b"}},
    {"SingleLf", "\n", {""}},
    {"CtrlZEndsTheFile", "a\nb\x1a" "c\nd\n", {"a", "b"}},
    {"CtrlZFirst", "\x1a" "abc\n", {}},
    {"CtrlZAfterCr", "a\r\x1a\n", {"a\r"}},
    {"Lengths126To1000",
     Run(126, 'a') + "\n" + Run(127, 'b') + "\n" + Run(128, 'c') + "\n" + Run(129, 'd') + "\n" + Run(1000, 'e') + "\n",
     {Run(126, 'a'), Run(127, 'b'), Run(128, 'c'), Run(129, 'd'), Run(1000, 'e')}},
    {"Last128WithoutLf", "x\n" + Run(128, 'f'), {"x", Run(128, 'f')}},
    {"Line128ThenCrLf", Run(128, 'g') + "\r\nnext\n", {Run(128, 'g'), "next"}},
    {"Line127ThenCrLf", Run(127, 'h') + "\r\nnext\n", {Run(127, 'h'), "next"}},
    {"ZeroByteCutsLine", Bytes("ab\0cd\nef\n", 9), {"ab", "ef"}},
    {"LineStartingWithZeroEndsReading", Bytes("first\n\0abc\nnext\n", 16), {"first"}},
    {"ZeroInFullPieceSplitsLine", Run(5, 'i') + Bytes("\0", 1) + Run(122, 'j') + "ccc\nz\n", {Run(5, 'i'), "ccc", "z"}},
    {"ZeroInLaterPiece", Run(128, 'k') + Bytes("\0", 1) + Run(127, 't') + "rest\n", {Run(128, 'k'), "rest"}},
    {"CrLfAcrossTheReadBuffer", Run(4095, 'k') + "\r\ny\n", {Run(4095, 'k'), "y"}},
    {"CrLfAcrossTheFileBuffer", Run(65535, 'v') + "\r\nq", {Run(65535, 'v'), "q"}},
    {"HighBytesUntouched", "\xd6\xd0\xce\xc4\r\n\xff\x80\n", {"\xd6\xd0\xce\xc4", "\xff\x80"}},
};

class FileLines : public PageReaderFile, public testing::WithParamInterface<FileCase> {};

TEST_P(FileLines, SplitByTheLocalFileRule)
{
    const FileCase& c = GetParam();
    const auto path = m_dir.Write("page.html", c.bytes);
    EXPECT_EQ(ReadFileUrl(FileUrl(path)), c.lines);
}

INSTANTIATE_TEST_SUITE_P(Table, FileLines, testing::ValuesIn(kFileCases),
                         [](const testing::TestParamInfo<FileCase>& info) { return std::string(info.param.name); });

TEST_F(PageReaderFile, UrlFormsThatNameTheSameFile)
{
    const auto path = m_dir.Write("a b%c.html", "same\n");
    const std::string escapedPath = FileUrl(path).substr(7); // "/tmp/.../a%20b%25c.html"
    const std::string urls[] = {
        "file://" + escapedPath,
        "file://localhost" + escapedPath,
        "FILE://LOCALHOST" + escapedPath,
        "file:" + escapedPath,
        "file://" + escapedPath + "?query=1%41",
        "file://" + escapedPath + "#part%20two",
        "file://" + path.string(), // a space written as is
    };
    for (const std::string& url : urls) {
        SCOPED_TRACE(url);
        EXPECT_EQ(ReadFileUrl(url), Lines{"same"});
    }
}

struct FileErrorCase {
    const char* name;
    std::function<std::string(const TempDir&)> url;
    std::function<std::string(const TempDir&)> path; // the path the error carries
    int cause;
    long osError;
};

TEST_F(PageReaderFile, OpenFailuresRaiseTheFileError)
{
    const FileErrorCase cases[] = {
        {"Missing", [](const TempDir& d) { return FileUrl(d.Path() / "missing.html"); },
         [](const TempDir& d) { return (d.Path() / "missing.html").string(); }, CFileException::fileNotFound, ENOENT},
        {"MissingDirectory", [](const TempDir& d) { return FileUrl(d.Path() / "none" / "x.html"); },
         [](const TempDir& d) { return (d.Path() / "none" / "x.html").string(); }, CFileException::fileNotFound, ENOENT},
        {"ZeroByteInPath", [](const TempDir& d) { return FileUrl(d.Path()) + "/a%00b"; },
         [](const TempDir& d) { return (d.Path() / "a").string() + std::string(1, '\0') + "b"; },
         CFileException::badPath, EINVAL},
        {"Directory", [](const TempDir& d) { return FileUrl(d.Path()); },
         [](const TempDir& d) { return d.Path().string(); }, CFileException::accessDenied, EISDIR},
    };
    for (const FileErrorCase& c : cases) {
        SCOPED_TRACE(c.name);
        CPageReader reader;
        try {
            reader.Open(CString(c.url(m_dir)));
            ADD_FAILURE() << "no file error";
        } catch (const CFileException& e) {
            EXPECT_EQ(e.m_cause, c.cause);
            EXPECT_EQ(e.m_lOsError, c.osError);
            EXPECT_EQ(e.m_strFileName.Str(), c.path(m_dir));
        }
        CString line("stale");
        EXPECT_FALSE(reader.ReadLine(line));
        EXPECT_TRUE(line.IsEmpty());
    }
}

TEST_F(PageReaderFile, MissingFileMessageNamesThePath)
{
    const auto path = m_dir.Path() / "missing.html";
    CPageReader reader;
    try {
        reader.Open(CString(FileUrl(path)));
        FAIL() << "no file error";
    } catch (const CFileException& e) {
        char text[512];
        ASSERT_TRUE(e.GetErrorMessage(text, sizeof text));
        EXPECT_EQ(std::string(text), "没有找到 " + path.string() + "。");
    }
}

TEST_F(PageReaderFile, FileHeldByAnotherProgramIsRefused)
{
    const auto path = m_dir.Write("held.html", "x\n");
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    CPageReader reader;
    try {
        reader.Open(CString(FileUrl(path)));
        ADD_FAILURE() << "no file error";
    } catch (const CFileException& e) {
        EXPECT_EQ(e.m_cause, CFileException::sharingViolation);
    }
    ::close(fd);
    EXPECT_EQ(ReadFileUrl(FileUrl(path)), Lines{"x"});
}

TEST_F(PageReaderFile, ReaderHoldsTheFileUntilClosed)
{
    const auto path = m_dir.Write("page.html", "a\nb\n");
    CPageReader first;
    first.Open(CString(FileUrl(path)));
    CPageReader second;
    EXPECT_THROW(second.Open(CString(FileUrl(path))), CFileException);
    first.Close();
    CPageReader third;
    third.Open(CString(FileUrl(path)));
    EXPECT_EQ(ReadAll(third), (Lines{"a", "b"}));
}

TEST_F(PageReaderFile, TheFirstMarkerLineDecidesEvenWithAnEmptyReference)
{
    const auto path = m_dir.Write("track.html", "<html>\r\n"
                                                "  File: 'not-this', x\r\n"
                                                "  file: 'abc'\r\n"
                                                "  file: 'def', x\r\n");
    CPageReader reader;
    const CMediaLinkScanner scanner("media.test", AfxGetCodePageInForce());
    CString link("untouched");
    ASSERT_TRUE(ResolveMediaLink(reader, CString(FileUrl(path)), scanner, link));
    EXPECT_EQ(link, "http://media.test/djmusic/.mp4");
}

TEST_F(PageReaderFile, CloseTwiceAndReadAfterClose)
{
    const auto path = m_dir.Write("page.html", "a\nb\n");
    CPageReader reader;
    reader.Open(CString(FileUrl(path)));
    CString line;
    ASSERT_TRUE(reader.ReadLine(line));
    EXPECT_EQ(line, "a");
    reader.Close();
    reader.Close();
    line = "stale";
    EXPECT_FALSE(reader.ReadLine(line));
    EXPECT_TRUE(line.IsEmpty());
}

} // namespace
