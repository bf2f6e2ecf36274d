// The text-mode file reader: CR LF reads as LF, a lone CR stays, 0x1A ends the file,
// lines come in pieces of 128 bytes, and a zero byte cuts a line.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "TempFiles.h"
#include "framework/Exceptions.h"
#include "framework/StdioFile.h"

namespace {

using quarntest::TempDir;
using Strings = std::vector<std::string>;

// ReadPieces and ReadLines drain a CStdioFile through its two ReadString overloads, one filling a
// caller's buffer and one filling a CString. The tests write exact bytes to a temporary file, open
// it and compare what comes back, first piece by piece, then as joined lines, then at the end,
// after closing and for a missing file.
constexpr UINT kPiece = 128;
// Ends the read loops with a failed comparison, not a hang, should a reader keep reporting data.
constexpr std::size_t kBound = 100000;

// The pieces that the line read gives (for data without zero bytes).
Strings ReadPieces(CStdioFile& file)
{
    Strings pieces;
    // One byte more than a piece, for the terminator; the size passed to ReadString includes it.
    char buffer[kPiece + 1];
    while (pieces.size() < kBound && file.ReadString(buffer, kPiece + 1) != nullptr)
        pieces.emplace_back(buffer);
    return pieces;
}

Strings ReadLines(CStdioFile& file)
{
    Strings lines;
    CString line;
    while (lines.size() < kBound && file.ReadString(line))
        lines.push_back(line.Str());
    return lines;
}

struct PieceCase {
    const char* name;
    std::string bytes;
    Strings pieces;
};

void PrintTo(const PieceCase& c, std::ostream* os)
{
    *os << c.name;
}

// LongLine splits 300 bytes as 128 + 128 + 44, with the LF joining the last piece. After exactly
// 128 bytes the LF no longer fits and becomes a piece of its own, while 127 bytes and CR LF fit in
// one, because the dropped CR takes no room. The literals break after \x1a because 'c' and 'd'
// would otherwise extend the hex escape.
const PieceCase kPieceCases[] = {
    {"Empty", "", {}},
    {"LineThenRest", "abc\ndef", {"abc\n", "def"}},
    {"CrLfBecomesLf", "a\r\nb\r\n", {"a\n", "b\n"}},
    {"LoneCrStays", "a\rb\r", {"a\rb\r"}},
    {"CrCrLf", "\r\r\n", {"\r\n"}},
    {"CtrlZEnds", "ab\x1a" "cd\n", {"ab"}},
    {"CtrlZAtStart", "\x1a" "cd\n", {}},
    {"LongLineIn128BytePieces", std::string(300, 'x') + "\n", {std::string(128, 'x'), std::string(128, 'x'), std::string(44, 'x') + "\n"}},
    {"Exactly128ThenLf", std::string(128, 'y') + "\n", {std::string(128, 'y'), "\n"}},
    {"CrLfAfter127", std::string(127, 'z') + "\r\n", {std::string(127, 'z') + "\n"}},
};

class StdioPieces : public testing::TestWithParam<PieceCase> {
protected:
    TempDir m_dir;
};

TEST_P(StdioPieces, FollowTheTextModeRules)
{
    const PieceCase& c = GetParam();
    CStdioFile file(CString(m_dir.Write("f.txt", c.bytes).string()));
    EXPECT_EQ(ReadPieces(file), c.pieces);
}

INSTANTIATE_TEST_SUITE_P(Table, StdioPieces, testing::ValuesIn(kPieceCases),
                         [](const testing::TestParamInfo<PieceCase>& info) { return std::string(info.param.name); });

class StdioFileTest : public testing::Test {
protected:
    Strings Lines(const std::string& bytes)
    {
        CStdioFile file(CString(m_dir.Write("f.txt", bytes).string()));
        return ReadLines(file);
    }
    TempDir m_dir;
};

TEST_F(StdioFileTest, ZeroBytesAreCopiedIntoThePiece)
{
    CStdioFile file(CString(m_dir.Write("f.txt", std::string("a\0b\nc", 5)).string()));
    char buffer[kPiece + 1];
    ASSERT_NE(file.ReadString(buffer, kPiece + 1), nullptr);
    // Compares by length, since a C string would stop at the zero byte. The fifth byte is the
    // terminator: the piece ends at the LF and leaves 'c' unread.
    EXPECT_EQ(std::string(buffer, 5), std::string("a\0b\n\0", 5));
}

TEST_F(StdioFileTest, LinesJoinPiecesAndDropTheLf)
{
    EXPECT_EQ(Lines(std::string(300, 'x') + "\r\nshort\n"), (Strings{std::string(300, 'x'), "short"}));
    // The CR is byte 4096 and the LF byte 4097, so the pair straddles a 4096-byte boundary and
    // must still read as one line end.
    EXPECT_EQ(Lines(std::string(4095, 'w') + "\r\nq"), (Strings{std::string(4095, 'w'), "q"}));
    EXPECT_EQ(Lines("a\n\nb"), (Strings{"a", "", "b"}));
}

TEST_F(StdioFileTest, ZeroByteCutsTheLine)
{
    EXPECT_EQ(Lines(std::string("ab\0cd\nef\n", 9)), (Strings{"ab", "ef"}));
    // A full piece cut by a zero byte: the rest of that line comes back as the next line.
    EXPECT_EQ(Lines("aaaaa" + std::string(1, '\0') + std::string(122, 'b') + "ccc\n"), (Strings{"aaaaa", "ccc"}));
}

TEST_F(StdioFileTest, LineStartingWithZeroReturnsFalse)
{
    // The length is given because the literal holds a zero byte: 4 + 1 + 4 + 6 = 15.
    CStdioFile file(CString(m_dir.Write("f.txt", std::string("one\n\0two\nthree\n", 15)).string()));
    CString line;
    ASSERT_TRUE(file.ReadString(line));
    EXPECT_EQ(line, "one");
    // FALSE does not mean the end of the file here: "three" is still unread, and a loop like
    // ReadLines would stop at this point.
    EXPECT_FALSE(file.ReadString(line));
    EXPECT_TRUE(line.IsEmpty());
}

TEST_F(StdioFileTest, EndStaysEnded)
{
    CStdioFile file(CString(m_dir.Write("f.txt", "x\x1ay\n").string()));
    CString line;
    ASSERT_TRUE(file.ReadString(line));
    EXPECT_EQ(line, "x");
    EXPECT_FALSE(file.ReadString(line));
    EXPECT_FALSE(file.ReadString(line));
}

TEST_F(StdioFileTest, ClosedOrUnopenedFileReadsNothing)
{
    CStdioFile file(CString(m_dir.Write("f.txt", "x\n").string()));
    file.Close();
    // A second Close must do no harm.
    file.Close();
    CString line("stale");
    EXPECT_FALSE(file.ReadString(line));
    EXPECT_TRUE(line.IsEmpty());

    CStdioFile unopened;
    EXPECT_FALSE(unopened.ReadString(line));
}

TEST_F(StdioFileTest, MissingFileRaisesFileNotFound)
{
    const std::string path = (m_dir.Path() / "missing.txt").string();
    try {
        // The braces matter: with parentheses this would declare a function taking a CString named
        // path, and no file would be opened.
        CStdioFile file{CString(path)};
        FAIL() << "no file error";
    } catch (const CFileException& e) {
        EXPECT_EQ(e.m_cause, CFileException::fileNotFound);
        EXPECT_EQ(e.m_strFileName, CString(path));
    }
}

} // namespace
