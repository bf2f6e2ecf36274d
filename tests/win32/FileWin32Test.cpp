// Local files on the Windows backend: file URLs through the page reader (the unshared
// read-only open; the path decoding and the file errors are among the shared cases,
// tests/cases) and the part that several connections write at their offsets.
#include <windows.h>

#include <gtest/gtest.h>

#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "TestPaths.h"
#include "framework/Exceptions.h"
#include "framework/PositionalFile.h"
#include "framework/Threads.h"
#include "link/PageReader.h"

namespace {

using quarnwin::FileUrl;
using quarnwin::TempDir;
using Lines = std::vector<std::string>;

// Caps the loop in ReadFileUrl, so a reader that never reports the end fails a comparison instead
// of hanging the run.
constexpr size_t kLineBound = 10000;

Lines ReadFileUrl(const std::string& url)
{
    CPageReader reader;
    reader.Open(CString(url));
    Lines lines;
    CString line;
    // The bound is tested first, so no further line is read once 10000 are held.
    while (lines.size() < kLineBound && reader.ReadLine(line))
        lines.push_back(line.Str());
    return lines;
}

// The defaults mean that nothing was raised: a cause of -1 matches no expected cause, so a missing
// exception fails the test.
struct FileFailure {
    int cause = -1;
    long lOsError = 0;
    std::string path;
};

// Copies the fields out while the exception is alive. Exceptions of other types pass through to
// the caller.
FileFailure FileFailureOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const CFileException& e) {
        return {e.m_cause, e.m_lOsError, e.m_strFileName.Str()};
    }
    return {};
}

// 0 when another program could open path for dwAccess, sharing everything; else why not.
DWORD OtherOpenError(const std::string& path, DWORD dwAccess)
{
    // Sharing both reading and writing here leaves the other handle's access and share mode to
    // decide whether a sharing violation occurs.
    const HANDLE hFile = ::CreateFileA(path.c_str(), dwAccess, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (hFile == INVALID_HANDLE_VALUE)
        return ::GetLastError();
    ::CloseHandle(hFile);
    return 0;
}

TEST(FileUrlWin32, FileHeldOpenByAnotherProgramIsNotShared)
{
    TempDir dir;
    const std::string path = dir.Write("held.html", "x\n").string();
    // This holder would tolerate other readers and writers, so the violation expected below arises
    // from the page reader's own refusal to share.
    const HANDLE hHolder = ::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(hHolder, INVALID_HANDLE_VALUE);
    // The failure is kept as a value so that the holder is closed before any expectation runs.
    const FileFailure failure = FileFailureOf([&] { ReadFileUrl(FileUrl(path)); });
    ::CloseHandle(hHolder);
    EXPECT_EQ(failure.cause, CFileException::sharingViolation);
    EXPECT_EQ(failure.lOsError, ERROR_SHARING_VIOLATION);
    EXPECT_EQ(ReadFileUrl(FileUrl(path)), Lines{"x"}) << "readable again once released";
}

TEST(FileUrlWin32, ReaderHoldsTheFileUnsharedUntilClosed)
{
    TempDir dir;
    const std::string path = dir.Write("open.html", "x\ny\n").string();
    CPageReader reader;
    reader.Open(CString(FileUrl(path)));
    EXPECT_EQ(OtherOpenError(path, GENERIC_READ), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    reader.Close();
    // A share mode of 0 conflicts with a read handle still open, so success shows that Close
    // released the file.
    const HANDLE hAfter = ::CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                        nullptr);
    EXPECT_NE(hAfter, INVALID_HANDLE_VALUE);
    if (hAfter != INVALID_HANDLE_VALUE)
        ::CloseHandle(hAfter);
}

// Two threads write interleaved blocks from the end backwards, so that every write lands
// away from where the other thread's last one left the file pointer.
TEST(PositionalFileWin32, ThreadsWriteAtTheirOffsetsAndTheLengthIsSet)
{
    const TempDir dir;
    const CString strPath((dir.Path() / "x.mp4.part").string());
    quarnwin::WriteFile(strPath.Str(), "kept");
    // The three extra bytes keep blocks off 64 KiB boundaries: block 1 starts at 65539, and 32
    // blocks make 2097248 bytes.
    constexpr size_t kBlock = 64 * 1024 + 3;
    constexpr int kBlocks = 32;
    std::string expected(kBlock * kBlocks, '\0');
    // i * 7 alone repeats every 256 bytes; the i / 251 term breaks that cycle, so that misplaced
    // data shows in the final comparison.
    for (size_t i = 0; i < expected.size(); ++i)
        expected[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);

    CPositionalFile file;
    file.Open(strPath);
    EXPECT_EQ(file.GetLength(), 4u) << "what is there is kept";
    file.SetLength(expected.size());
    EXPECT_EQ(file.GetLength(), expected.size());
    // One slot for each thread, so no lock is needed; they are read only after both joins.
    std::exception_ptr failures[2];
    {
        std::vector<CWorkerThread> writers;
        for (int nFirst = 0; nFirst < 2; ++nFirst) {
            // nFirst is captured by value because the loop changes it while the thread runs; the
            // captured references outlive the threads, which are joined below.
            writers.emplace_back([&, nFirst] {
                try {
                    // Thread 0 writes blocks 31, 29, ... 1 and thread 1 writes 30, 28, ... 0, so
                    // each block is written once and no ranges overlap.
                    for (int nBlock = kBlocks - 1 - nFirst; nBlock >= 0; nBlock -= 2) {
                        const size_t nOffset = static_cast<size_t>(nBlock) * kBlock;
                        file.WriteAt(nOffset, expected.data() + nOffset, kBlock);
                    }
                } catch (...) {
                    failures[nFirst] = std::current_exception();
                }
            });
        }
        for (CWorkerThread& writer : writers)
            writer.Join();
    }
    for (const std::exception_ptr& failure : failures)
        EXPECT_FALSE(failure) << "a write raised";

    // Others may read the part meanwhile, never write to it.
    EXPECT_EQ(OtherOpenError(strPath.Str(), GENERIC_READ), 0u);
    // Must come before Close, since the refusal depends on the part still being open.
    EXPECT_EQ(OtherOpenError(strPath.Str(), GENERIC_WRITE), static_cast<DWORD>(ERROR_SHARING_VIOLATION));

    file.FlushToDisk();
    file.SetLength(expected.size() - 5);
    file.Close();
    expected.resize(expected.size() - 5);
    EXPECT_TRUE(quarntest::FileContents(strPath.Str()) == expected) << "the blocks as written, cut by five bytes";

    file.Open(strPath);
    EXPECT_EQ(file.GetLength(), expected.size());
    file.SetLength(expected.size() + 10);
    // The offset equals the length just set, so these three bytes land directly after the ten
    // zeros.
    file.WriteAt(expected.size() + 10, "end", 3);
    file.Close();
    EXPECT_TRUE(quarntest::FileContents(strPath.Str()) == expected + std::string(10, '\0') + "end")
        << "grown with zeros, and a write past the end grows it too";
}

TEST(PositionalFileWin32, OnlyDiskFilesAreOpened)
{
    CPositionalFile file;
    // Windows opens NUL as a device without complaint, so accessDenied has to come from a check on
    // the kind of file.
    const FileFailure failure = FileFailureOf([&] { file.Open(CString("NUL")); });
    EXPECT_EQ(failure.cause, CFileException::accessDenied);
    EXPECT_EQ(failure.path, "NUL");
    EXPECT_FALSE(file.IsOpen());
}

} // namespace
