// The part file and its record on a real file system: what survives an interruption,
// what a new version of the file does to them, and that nothing lands outside the part.
#include <gtest/gtest.h>

#include <filesystem>

#include "TempFiles.h"
#include "download/PartFile.h"
#include "framework/Exceptions.h"
#include "framework/FileSystem.h"

namespace {

using quarntest::FileContents;
using quarntest::TempDir;

CPartRecord Version(const char* etag)
{
    return CPartRecord{CString("http://h/x.mp4"), CString(etag), CString(), 6};
}

class PartFileTest : public testing::Test {
protected:
    TempDir m_dir;
    std::filesystem::path m_final = m_dir.Path() / "x.mp4";
    CString m_strFinal{m_final.string()};
};

TEST_F(PartFileTest, BytesAndRecordOutliveTheProcessThatWroteThem)
{
    {
        CPartFile part(m_strFinal);
        part.Open();
        EXPECT_EQ(part.Size(), 0u);
        EXPECT_FALSE(part.Record().HasValidator());
        EXPECT_FALSE(std::filesystem::exists(m_dir.Path() / "x.mp4.part")) << "nothing before the first byte";
        part.StartOver(Version("\"v1\""));
        part.Append("abc", 3);
        part.Close();
    }
    EXPECT_EQ(FileContents(m_dir.Path() / "x.mp4.part"), "abc");
    EXPECT_FALSE(std::filesystem::exists(m_final)) << "never the final name before it is complete";

    CPartFile again(m_strFinal);
    again.Open();
    EXPECT_EQ(again.Size(), 3u);
    EXPECT_EQ(again.Record(), Version("\"v1\""));
    again.Append("def", 3);
    again.Complete(false);
    EXPECT_EQ(FileContents(m_final), "abcdef");
    EXPECT_FALSE(std::filesystem::exists(m_dir.Path() / "x.mp4.part"));
    EXPECT_FALSE(std::filesystem::exists(m_dir.Path() / "x.mp4.part.validator"));
}

TEST_F(PartFileTest, ANewVersionEmptiesThePartBeforeItsFirstByte)
{
    CPartFile part(m_strFinal);
    part.Open();
    part.StartOver(Version("\"v1\""));
    part.Append("old", 3);
    part.StartOver(Version("\"v2\""));
    EXPECT_EQ(part.Size(), 0u);
    EXPECT_EQ(FileContents(m_dir.Path() / "x.mp4.part"), "");
    part.Append("new", 3);
    part.Close();

    CPartFile reread(m_strFinal);
    reread.Open();
    EXPECT_EQ(reread.Record(), Version("\"v2\""));
    EXPECT_EQ(FileContents(m_dir.Path() / "x.mp4.part"), "new");
}

TEST_F(PartFileTest, ADamagedRecordMeansStartingAgain)
{
    m_dir.Write("x.mp4.part", "abc");
    m_dir.Write("x.mp4.part.validator", "quarn-part 1\nurl http://h/x.mp4\netag \"v1\"\n"); // no end line
    CPartFile part(m_strFinal);
    part.Open();
    EXPECT_EQ(part.Size(), 3u);
    EXPECT_FALSE(part.Record().HasValidator());
}

TEST_F(PartFileTest, CompletingNeverReplacesAFileUnlessAsked)
{
    m_dir.Write("x.mp4", "theirs");
    CPartFile part(m_strFinal);
    part.Open();
    part.Append("ours", 4);
    EXPECT_THROW(part.Complete(false), CFileException);
    EXPECT_EQ(FileContents(m_final), "theirs");
    EXPECT_EQ(FileContents(m_dir.Path() / "x.mp4.part"), "ours") << "the part is kept";

    CPartFile forced(m_strFinal);
    forced.Open();
    forced.Complete(true);
    EXPECT_EQ(FileContents(m_final), "ours");
}

TEST_F(PartFileTest, ALinkInThePartsPlaceIsRefused)
{
    const std::filesystem::path target = m_dir.Path() / "elsewhere";
    m_dir.Write("elsewhere", "keep");
    std::filesystem::create_symlink(target, m_dir.Path() / "x.mp4.part");
    CPartFile part(m_strFinal);
    part.Open();
    try {
        part.StartOver(Version("\"v1\""));
        FAIL() << "opened through a symbolic link";
    } catch (const CFileException& e) {
        EXPECT_EQ(e.m_strFileName, CString((m_dir.Path() / "x.mp4.part").string()));
    }
    EXPECT_EQ(FileContents(target), "keep");
}

TEST_F(PartFileTest, TwoWritersOfOnePartAreRefused)
{
    CPartFile first(m_strFinal);
    first.Open();
    first.Append("a", 1);
    CPartFile second(m_strFinal);
    second.Open();
    try {
        second.Append("b", 1);
        FAIL() << "a second writer got the part";
    } catch (const CFileException& e) {
        EXPECT_EQ(e.m_cause, CFileException::sharingViolation);
    }
    first.Close();
    second.Append("b", 1);
    EXPECT_EQ(FileContents(m_dir.Path() / "x.mp4.part"), "ab");
}

TEST_F(PartFileTest, PathKindsAndDirectories)
{
    std::uint64_t nSize = 0;
    m_dir.Write("f", "12345");
    EXPECT_EQ(AfxGetPathKind(CString((m_dir.Path() / "f").string()), &nSize), PathKind::File);
    EXPECT_EQ(nSize, 5u);
    EXPECT_EQ(AfxGetPathKind(CString((m_dir.Path() / "none").string())), PathKind::Missing);
    EXPECT_EQ(AfxGetPathKind(CString(m_dir.Path().string())), PathKind::Directory);

    const CString strDeep((m_dir.Path() / "a" / "b" / "c").string());
    AfxCreateDirectories(strDeep);
    AfxCreateDirectories(strDeep); // already there: no error
    EXPECT_EQ(AfxGetPathKind(strDeep), PathKind::Directory);
    EXPECT_THROW(AfxCreateDirectories(CString((m_dir.Path() / "f" / "g").string())), CFileException);
    EXPECT_EQ(AfxJoinPath("", "n.mp4"), "n.mp4");
    EXPECT_EQ(AfxJoinPath("d", "n.mp4"), "d/n.mp4");
    EXPECT_EQ(AfxJoinPath("d/", "n.mp4"), "d/n.mp4");
}

} // namespace
