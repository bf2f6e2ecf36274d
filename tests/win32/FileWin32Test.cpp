// File URLs through the page reader on the Windows backend: the unshared read-only open.
// The path decoding and the file errors are among the shared cases (tests/cases).
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "TestPaths.h"
#include "framework/Exceptions.h"
#include "link/PageReader.h"

namespace {

using quarnwin::FileUrl;
using quarnwin::TempDir;
using Lines = std::vector<std::string>;

constexpr size_t kLineBound = 10000;

Lines ReadFileUrl(const std::string& url)
{
    CPageReader reader;
    reader.Open(CString(url));
    Lines lines;
    CString line;
    while (lines.size() < kLineBound && reader.ReadLine(line))
        lines.push_back(line.Str());
    return lines;
}

struct FileFailure {
    int cause = -1;
    long lOsError = 0;
    std::string path;
};

FileFailure FileFailureOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const CFileException& e) {
        return {e.m_cause, e.m_lOsError, e.m_strFileName.Str()};
    }
    return {};
}

TEST(FileUrlWin32, FileHeldOpenByAnotherProgramIsNotShared)
{
    TempDir dir;
    const std::string path = dir.Write("held.html", "x\n").string();
    const HANDLE hHolder = ::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(hHolder, INVALID_HANDLE_VALUE);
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
    const HANDLE hOther = ::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    const DWORD dwError = ::GetLastError();
    EXPECT_EQ(hOther, INVALID_HANDLE_VALUE);
    EXPECT_EQ(dwError, static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    if (hOther != INVALID_HANDLE_VALUE)
        ::CloseHandle(hOther);
    reader.Close();
    const HANDLE hAfter = ::CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                        nullptr);
    EXPECT_NE(hAfter, INVALID_HANDLE_VALUE);
    if (hAfter != INVALID_HANDLE_VALUE)
        ::CloseHandle(hAfter);
}

} // namespace
