// Downloads on WinINet against the loopback server that the test runner starts beside
// Wine (see scripts/win32-wine.sh --with-server; it honours ranges): the request
// headers a download adds, the status and headers it reads back, and whole downloads,
// fresh and resumed, through the same engine as on Linux.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "TempFiles.h"
#include "TestPaths.h"
#include "download/InternetHttpSource.h"
#include "download/MediaDownload.h"
#include "download/PartRecord.h"
#include "framework/Internet.h"

namespace {

std::string Bytes(std::size_t nCount)
{
    std::string bytes(nCount, '\0');
    for (std::size_t i = 0; i < nCount; ++i)
        bytes[i] = static_cast<char>((i * 7919) >> 3);
    return bytes;
}

// Serves bytes at /name; returns the URL.
std::string Serve(const std::string& name, const std::string& bytes)
{
    quarnwin::WriteFile(quarnwin::RequiredEnv("QUARN_TEST_SERVER_DIR") + "\\" + name, bytes);
    return "http://127.0.0.1:" + quarnwin::RequiredEnv("QUARN_TEST_SERVER_PORT") + "/" + name;
}

class NoProgress : public CDownloadObserver {
public:
    void OnResponse(std::uint64_t, std::optional<std::uint64_t>) override {}
    void OnProgress(std::uint64_t) override {}
    void OnRetry(unsigned, std::chrono::milliseconds) override {}
};

constexpr DWORD kDownloadFlags =
    afxnet::INTERNET_FLAG_TRANSFER_BINARY | afxnet::INTERNET_FLAG_RELOAD | afxnet::INTERNET_FLAG_NO_CACHE_WRITE;

TEST(DownloadWinInet, ARangeRequestReadsBackItsStatusAndHeaders)
{
    const std::string file = Bytes(100000);
    const std::string url = Serve("range.mp4", file);
    CInternetSession session("quarn-test");

    auto pWhole = session.OpenURL(CString(url), kDownloadFlags);
    auto* pHttp = dynamic_cast<CHttpFile*>(pWhole.get());
    ASSERT_NE(pHttp, nullptr);
    DWORD dwStatus = 0;
    ASSERT_TRUE(pHttp->QueryInfoStatusCode(dwStatus));
    EXPECT_EQ(dwStatus, 200u);
    CString strETag;
    ASSERT_TRUE(pHttp->QueryInfo(afxnet::HTTP_QUERY_ETAG, strETag));
    CString strRange;
    EXPECT_FALSE(pHttp->QueryInfo(afxnet::HTTP_QUERY_CONTENT_RANGE, strRange)) << "no range asked, none sent";
    pWhole->Close();

    auto pPart = session.OpenURL(CString(url), kDownloadFlags,
                                 CString("Range: bytes=99000-\r\nIf-Range: " + strETag.Str() + "\r\n"));
    pHttp = dynamic_cast<CHttpFile*>(pPart.get());
    ASSERT_NE(pHttp, nullptr);
    ASSERT_TRUE(pHttp->QueryInfoStatusCode(dwStatus));
    EXPECT_EQ(dwStatus, 206u);
    ASSERT_TRUE(pHttp->QueryInfo(afxnet::HTTP_QUERY_CONTENT_RANGE, strRange));
    EXPECT_EQ(strRange, "bytes 99000-99999/100000");
    CString strLength;
    ASSERT_TRUE(pHttp->QueryInfo(afxnet::HTTP_QUERY_CONTENT_LENGTH, strLength));
    EXPECT_EQ(strLength, "1000");
    std::string body(4096, '\0');
    std::string got;
    while (const UINT n = pHttp->Read(body.data(), static_cast<UINT>(body.size())))
        got.append(body.data(), n);
    EXPECT_EQ(got, file.substr(99000));
}

TEST(DownloadWinInet, AFileIsDownloadedAndAPartIsResumed)
{
    const std::string file = Bytes(3 << 20);
    const std::string url = Serve("whole.mp4", file);
    const quarnwin::TempDir dir;
    const std::string target = (dir.Path() / "whole.mp4").string();
    CDownloadSettings settings;
    settings.retry.nRetries = 0;
    NoProgress observer;
    CStopSignal stop;

    CDownloadReport report;
    DownloadMediaFile(CString(url), CString(target), settings, *OpenInternetHttpSource(), observer, stop, report);
    EXPECT_TRUE(report.bComplete);
    EXPECT_EQ(quarntest::FileContents(target), file);

    // A part from an earlier run, with the record of the version it belongs to.
    std::filesystem::remove(target);
    CInternetSession session("quarn-test");
    auto pHead = session.OpenURL(CString(url), kDownloadFlags);
    CString strETag;
    ASSERT_TRUE(dynamic_cast<CHttpFile&>(*pHead).QueryInfo(afxnet::HTTP_QUERY_ETAG, strETag));
    pHead->Close();
    quarnwin::WriteFile(target + ".part", file.substr(0, 1 << 20));
    quarnwin::WriteFile(target + ".part.validator",
                        FormatPartRecord(CPartRecord{CString(url), strETag, CString(), file.size()}));
    DownloadMediaFile(CString(url), CString(target), settings, *OpenInternetHttpSource(), observer, stop, report);
    EXPECT_TRUE(report.bComplete);
    EXPECT_TRUE(report.bResumed);
    EXPECT_EQ(quarntest::FileContents(target), file);
}

// A file fetched over several connections holds them open side by side. WinINet's own
// limit, two a server, would keep the third request waiting until another ends.
TEST(DownloadWinInet, SeveralRequestsToOneServerAreOpenAtOnce)
{
    constexpr std::size_t kRequests = 6;
    constexpr std::size_t kPiece = 200000;
    const std::string file = Bytes(kRequests * kPiece);
    const std::string url = Serve("side.mp4", file);
    std::vector<std::unique_ptr<CInternetSession>> sessions;
    std::vector<std::unique_ptr<CStdioFile>> requests;
    std::vector<CHttpFile*> http;
    for (std::size_t i = 0; i < kRequests; ++i) {
        sessions.push_back(std::make_unique<CInternetSession>("quarn-test"));
        // A request held back fails here instead of waiting for the test's end.
        sessions.back()->SetTimeout(afxnet::INTERNET_OPTION_CONNECT_TIMEOUT, 20000);
        sessions.back()->SetTimeout(afxnet::INTERNET_OPTION_RECEIVE_TIMEOUT, 20000);
        const std::string range =
            "Range: bytes=" + std::to_string(i * kPiece) + "-" + std::to_string((i + 1) * kPiece - 1) + "\r\n";
        requests.push_back(sessions.back()->OpenURL(CString(url), kDownloadFlags, CString(range)));
        http.push_back(dynamic_cast<CHttpFile*>(requests.back().get()));
        ASSERT_NE(http.back(), nullptr) << "request " << i;
    }
    // Read last to first: the first requests keep their connections to the end.
    std::string buffer(65536, '\0');
    for (std::size_t i = kRequests; i-- > 0;) {
        std::string got;
        while (const UINT n = http[i]->Read(buffer.data(), static_cast<UINT>(buffer.size())))
            got.append(buffer.data(), n);
        EXPECT_TRUE(got == file.substr(i * kPiece, kPiece)) << "request " << i << " read " << got.size() << " bytes";
    }
}

} // namespace
