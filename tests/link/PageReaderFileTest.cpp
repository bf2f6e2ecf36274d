// The page reader over file URLs: real files in a temporary directory.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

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
    // A test uses this for lines one byte short of, equal to or far beyond the reader's piece,
    // where the rules are easiest to break.
    return std::string(n, ch);
}

std::string Bytes(const char* p, std::size_t n)
{
    // The explicit length keeps a zero byte that a plain literal would end at: Bytes("\0", 1) is
    // one byte long, not empty.
    return std::string(p, n);
}

class PageReaderFile : public testing::Test {
protected:
    void SetUp() override { AfxSetCodePageInForce(65001); }

    // The reader is a local, so it is gone before the caller opens the same file again.
    // UrlFormsThatNameTheSameFile opens one file four times this way and depends on each earlier
    // reader having let go.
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

// GoogleTest finds this by argument lookup and prints the case's name instead of dumping its
// bytes, some of which run to 64 KB.
void PrintTo(const FileCase& c, std::ostream* os)
{
    *os << c.name;
}

// The line rules as exact lines; the cases that both builds share, as media links, are in
// tests/cases.
const FileCase kFileCases[] = {
    {"CrOnlyLineEndsStay", "one\rtwo\r", {"one\rtwo\r"}},
    {"CrBeforeCrLf", "\r\r\nx\n", {"\r", "x"}},
    {"CrAtEnd", "abc\r", {"abc\r"}},
    {"TwoLfsGiveEmptyLine", "a\n\nb\n", {"a", "", "b"}},
    {"SingleLf", "\n", {""}},
    {"CtrlZFirst", "\x1a" "abc\n", {}},
    {"CtrlZAfterCr", "a\r\x1a\n", {"a\r"}},
    {"Lengths129And1000", Run(129, 'd') + "\n" + Run(1000, 'e') + "\n", {Run(129, 'd'), Run(1000, 'e')}},
    {"Last128WithoutLf", "x\n" + Run(128, 'f'), {"x", Run(128, 'f')}},
    {"Line128ThenCrLf", Run(128, 'g') + "\r\nnext\n", {Run(128, 'g'), "next"}},
    {"Line127ThenCrLf", Run(127, 'h') + "\r\nnext\n", {Run(127, 'h'), "next"}},
    {"ZeroInFullPieceSplitsLine", Run(5, 'i') + Bytes("\0", 1) + Run(122, 'j') + "ccc\nz\n", {Run(5, 'i'), "ccc", "z"}},
    {"ZeroInLaterPiece", Run(128, 'k') + Bytes("\0", 1) + Run(127, 't') + "rest\n", {Run(128, 'k'), "rest"}},
    {"CrLfAcrossTheReadBuffer", Run(4095, 'k') + "\r\ny\n", {Run(4095, 'k'), "y"}},
    {"CrLfAcrossTheFileBuffer", Run(65535, 'v') + "\r\nq", {Run(65535, 'v'), "q"}},
};

class FileLines : public PageReaderFile, public testing::WithParamInterface<FileCase> {};

// The table fixes a piece of 128 bytes for files. In ZeroInFullPieceSplitsLine 5 + 1 + 122 bytes
// fill one piece: the text before the zero byte becomes a line, the rest of the piece is lost, and
// "ccc" starts a new line. Only a CR directly before the LF goes, so "\r\r\n" leaves "\r", and a
// Ctrl-Z ends the text.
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
        "FILE://LOCALHOST" + escapedPath,
        "file:" + escapedPath,
        "file://" + escapedPath + "%00.txt", // the decoded path ends at the NUL byte
    };
    for (const std::string& url : urls) {
        SCOPED_TRACE(url);
        EXPECT_EQ(ReadFileUrl(url), Lines{"same"});
    }
}

TEST_F(PageReaderFile, AfterAFailedOpenNothingIsRead)
{
    const std::string path = (m_dir.Path() / "missing.html").string();
    CPageReader reader;
    try {
        // The reader gets the URL, but the exception must carry the plain local path built above.
        reader.Open(CString(FileUrl(m_dir.Path() / "missing.html")));
        ADD_FAILURE() << "no file error";
    } catch (const CFileException& e) {
        EXPECT_EQ(e.m_cause, CFileException::fileNotFound);
        EXPECT_EQ(e.m_strFileName.Str(), path);
    }
    // The old text proves that a failing ReadLine clears its argument and doesn't just leave it
    // alone.
    CString line("stale");
    EXPECT_FALSE(reader.ReadLine(line));
    EXPECT_TRUE(line.IsEmpty());
}

TEST_F(PageReaderFile, FileHeldByAnotherProgramIsRefused)
{
    const auto path = m_dir.Write("held.html", "x\n");
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // A flock lock belongs to the open file description, so this second descriptor in the same
    // process conflicts with the reader as another program's would. LOCK_NB turns an unexpected
    // conflict into a failure, not a hang.
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    CPageReader reader;
    try {
        reader.Open(CString(FileUrl(path)));
        ADD_FAILURE() << "no file error";
    } catch (const CFileException& e) {
        EXPECT_EQ(e.m_cause, CFileException::sharingViolation);
    }
    ::close(fd);
    // Closing the descriptor dropped the lock, so the same file now opens and reads normally.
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
    // The inner parentheses keep the macro from taking the comma in the braces as an argument
    // separator.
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
    // "File:" with a capital doesn't count as the marker. The third line does, but no comma
    // follows its quoted text, so the reference comes out empty, and the better line after it is
    // not consulted.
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
    // "b" is still unread at this point, so the false result comes from the closing and not from
    // the end of the file.
    EXPECT_FALSE(reader.ReadLine(line));
    EXPECT_TRUE(line.IsEmpty());
}

} // namespace
