// The file calls a download makes, on the real Win32 functions: a part that grows and
// survives, a rename that replaces only when asked, folders made on demand, and the
// names Windows refuses.
#include <windows.h>

#include <gtest/gtest.h>


#include "TempFiles.h"
#include "TestPaths.h"
#include "download/SafeFileName.h"
#include "framework/CodePage.h"
#include "framework/Exceptions.h"
#include "framework/FileSystem.h"
#include "framework/OutputFile.h"

namespace {

TEST(FileSystemWin32, AFileGrowsAcrossOpensAndIsEmptiedOnRequest)
{
    const quarnwin::TempDir dir;
    const CString strPath((dir.Path() / "x.mp4.part").string());
    {
        COutputFile file;
        file.Open(strPath);
        file.Write("abc", 3);
        file.FlushToDisk();
    }
    COutputFile file;
    file.Open(strPath);
    EXPECT_EQ(file.GetLength(), 3u);
    file.Write("def", 3);
    EXPECT_EQ(file.GetLength(), 6u);
    file.Close();
    EXPECT_EQ(quarntest::FileContents(strPath.Str()), "abcdef");

    file.Open(strPath);
    file.Truncate();
    file.Write("new", 3);
    file.Close();
    EXPECT_EQ(quarntest::FileContents(strPath.Str()), "new");
}

TEST(FileSystemWin32, RenameReplacesOnlyWhenAsked)
{
    const quarnwin::TempDir dir;
    const CString strFrom((dir.Path() / "a.part").string());
    const CString strTo((dir.Path() / "a.mp4").string());
    quarnwin::WriteFile(strFrom.Str(), "ours");
    quarnwin::WriteFile(strTo.Str(), "theirs");
    EXPECT_THROW(AfxRenameFile(strFrom, strTo, false, true), CFileException);
    EXPECT_EQ(quarntest::FileContents(strTo.Str()), "theirs");
    AfxRenameFile(strFrom, strTo, true, true);
    EXPECT_EQ(quarntest::FileContents(strTo.Str()), "ours");
    EXPECT_EQ(AfxGetPathKind(strFrom), PathKind::Missing);
    AfxRemoveFile(strTo);
    AfxRemoveFile(strTo); // already gone: no error
    EXPECT_EQ(AfxGetPathKind(strTo), PathKind::Missing);
}

TEST(FileSystemWin32, FoldersPathsAndRules)
{
    const quarnwin::TempDir dir;
    const CString strDeep((dir.Path() / "a" / "b" / "c").string());
    AfxCreateDirectories(strDeep);
    AfxCreateDirectories(strDeep);
    EXPECT_EQ(AfxGetPathKind(strDeep), PathKind::Directory);
    EXPECT_EQ(AfxJoinPath("C:\\out", "n.mp4"), "C:\\out\\n.mp4");
    EXPECT_EQ(AfxJoinPath("C:\\out\\", "n.mp4"), "C:\\out\\n.mp4");
    EXPECT_EQ(AfxJoinPath("C:", "n.mp4"), "C:n.mp4");

    const FileNameRules rules = AfxGetFileNameRules(strDeep);
    EXPECT_TRUE(rules.bWindowsNames);
    EXPECT_FALSE(rules.bConvertNames);
    // The ANSI calls' MAX_PATH holds the folder, a separator and the name.
    EXPECT_EQ(rules.nMaxNameBytes, MAX_PATH - 2 - strDeep.GetLength());
    EXPECT_EQ(AfxGetFileNameRules(CString("C:\\" + std::string(300, 'd'))).nMaxNameBytes, 0);
    AfxSetCodePageInForce(1252);
    EXPECT_EQ(MakeSafeFileName("http://h/djmusic/a/CON.mp4", rules), "_CON.mp4");
    EXPECT_EQ(MakeSafeFileName("http://h/djmusic/a|b?.mp4", rules), "a_b_.mp4");

    // A name the rules let through is one Windows creates.
    COutputFile file;
    file.Open(AfxJoinPath(CString(dir.Path().string()), MakeSafeFileName("http://h/djmusic/nul.x.mp4", rules)));
    EXPECT_EQ(file.GetLength(), 0u);
}

} // namespace
