// File URLs through the page reader on the Windows backend: the path decoding, the
// unshared read-only open and the mapping of system errors to file-error causes.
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
using namespace std::string_literals;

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

TEST(FileUrlWin32, TextModeLines)
{
    struct Case {
        const char* name;
        std::string bytes;
        Lines expected;
    };
    const Case cases[] = {
        {"crlf", "one\r\ntwo\r\n", {"one", "two"}},
        {"lone cr stays", "a\rb\nc", {"a\rb", "c"}},
        {"ctrl-z ends the file", "first\nsec\x1Aond\nthird\n", {"first", "sec"}},
        {"empty file", "", {}},
        {"nul at line start ends", "ok\n\0rest\nmore\n"s, {"ok"}},
    };
    TempDir dir;
    int n = 0;
    for (const Case& c : cases) {
        const std::string path = dir.Write("page" + std::to_string(n++) + ".html", c.bytes).string();
        EXPECT_EQ(ReadFileUrl(FileUrl(path)), c.expected) << c.name;
    }
}

TEST(FileUrlWin32, PercentEscapesInThePathAreDecoded)
{
    TempDir dir;
    const std::string path = dir.Write("a b%c#.html", "line\n").string();
    const std::string url = FileUrl(path);
    ASSERT_NE(url.find("a%20b%25c%23.html"), std::string::npos) << url;
    EXPECT_EQ(ReadFileUrl(url), Lines{"line"});
}

TEST(FileUrlWin32, MissingFile)
{
    TempDir dir;
    const std::string path = (dir.Path() / "missing.html").string();
    const FileFailure failure = FileFailureOf([&] { ReadFileUrl(FileUrl(path)); });
    EXPECT_EQ(failure.cause, CFileException::fileNotFound);
    EXPECT_EQ(failure.lOsError, ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(failure.path, path) << "the error names the decoded local path";
}

TEST(FileUrlWin32, MissingFolder)
{
    TempDir dir;
    const FileFailure failure = FileFailureOf([&] { ReadFileUrl(FileUrl((dir.Path() / "no" / "such.html").string())); });
    EXPECT_EQ(failure.cause, CFileException::badPath);
    EXPECT_EQ(failure.lOsError, ERROR_PATH_NOT_FOUND);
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

TEST(FileUrlWin32, FolderInsteadOfFile)
{
    TempDir dir;
    const FileFailure failure = FileFailureOf([&] { ReadFileUrl(FileUrl(dir.Path().string())); });
    EXPECT_EQ(failure.cause, CFileException::accessDenied);
    EXPECT_EQ(failure.lOsError, ERROR_ACCESS_DENIED);
}

} // namespace
