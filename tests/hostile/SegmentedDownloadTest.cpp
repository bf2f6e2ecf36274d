// One file over several connections, against servers that pace, refuse, ignore ranges
// or change the file between two range requests. Every case ends with the whole file of
// one version, byte for byte, or with the part and a record that lists only bytes that
// are in it. Nothing here is timed: the pace only gives the connections time to meet.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "DownloadChecks.h"
#include "LoopbackServer.h"
#include "ScopedEnv.h"
#include "TempFiles.h"
#include "download/DownloadErrors.h"
#include "download/InternetHttpSource.h"
#include "download/MediaDownload.h"
#include "download/PartRecord.h"
#include "download/StopSignal.h"
#include "framework/Exceptions.h"

namespace quarntest {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t kSlice = 64 * 1024;

// The answer's body in slices with a pause before each: a server that paces every
// connection.
Response Paced(Response response, Milliseconds pause)
{
    std::string bytes;
    for (const BodyPart& part : response.body)
        for (std::uint64_t i = 0; i < part.nRepeat; ++i)
            bytes += part.bytes;
    response.body.clear();
    for (std::size_t nAt = 0; nAt < bytes.size(); nAt += kSlice)
        response.body.push_back(BodyPart{bytes.substr(nAt, kSlice), 1, pause});
    return response;
}

class Observer : public CDownloadObserver {
public:
    std::function<void(std::uint64_t)> onProgress;
    std::atomic<unsigned> nMostOpen{0};

    void OnResponse(std::uint64_t, std::optional<std::uint64_t>) override {}
    void OnProgress(std::uint64_t nDone) override
    {
        if (onProgress)
            onProgress(nDone);
    }
    void OnRetry(unsigned, std::chrono::milliseconds) override {}
    void OnConnections(unsigned nOpen) override { nMostOpen = std::max(nMostOpen.load(), nOpen); }
};

class SegmentedDownload : public testing::Test {
protected:
    ScopedEnv m_connect{"QUARN_CONNECT_TIMEOUT_MS", "5000"};
    ScopedEnv m_stall{"QUARN_STALL_TIMEOUT_MS", "5000"};
    ScopedEnv m_total{"QUARN_TOTAL_TIMEOUT_MS", "120000"};
    LoopbackServer m_server;
    TempDir m_dir;
    std::unique_ptr<CHostConnections> m_pHosts = std::make_unique<CHostConnections>();
    const std::string m_file = RandomBytes(6 << 20, 11);
    const std::string m_other = RandomBytes(6 << 20, 12);

    std::filesystem::path Target() const { return m_dir.Path() / "x.mp4"; }
    std::string PartPath() const { return Target().string() + ".part"; }
    std::string RecordPath() const { return Target().string() + ".part.validator"; }

    CDownloadReport Download(unsigned nConnections, CStopSignal& stop, Observer& observer, unsigned nRetries = 5)
    {
        CDownloadSettings settings;
        settings.retry.nRetries = nRetries;
        settings.retry.firstWait = 1ms;
        settings.nConnections = nConnections;
        settings.openSource = [] { return OpenInternetHttpSource(); };
        settings.pHosts = m_pHosts.get();
        CDownloadReport report;
        const auto pSource = OpenInternetHttpSource();
        DownloadMediaFile(CString(m_server.Url("/x.mp4")), CString(Target().string()), settings, *pSource, observer,
                          stop, report);
        return report;
    }

    CDownloadReport Download(unsigned nConnections)
    {
        CStopSignal stop;
        Observer observer;
        return Download(nConnections, stop, observer);
    }

    void ExpectComplete(const CDownloadReport& report, const std::string& want)
    {
        EXPECT_TRUE(report.bComplete);
        EXPECT_EQ(Sha256(FileContents(Target())), Sha256(want));
        EXPECT_FALSE(std::filesystem::exists(PartPath()));
        EXPECT_FALSE(std::filesystem::exists(RecordPath()));
    }

    // nFrom: the connections the server accepted before are left out.
    std::vector<RequestRecord> Requests(std::size_t nFrom = 0) const
    {
        std::vector<RequestRecord> records;
        for (const RequestRecord& record : m_server.Requests())
            if (record.target == "/x.mp4" && record.nConnection > nFrom)
                records.push_back(record);
        return records;
    }

    // Waits until the server has ended every connection it accepted (at most a minute,
    // then goes on); how many it had accepted.
    std::size_t EndedConnections() const
    {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        for (;;) {
            const std::vector<RequestRecord> records = m_server.Requests();
            const bool bAllEnded =
                std::all_of(records.begin(), records.end(), [](const RequestRecord& r) { return r.bEnded; });
            if (bAllEnded || std::chrono::steady_clock::now() > deadline)
                return records.size();
            std::this_thread::sleep_for(10ms);
        }
    }

    std::uint64_t BytesSent() const
    {
        std::uint64_t n = 0;
        for (const RequestRecord& record : Requests())
            n += record.nBodyBytesSent;
        return n;
    }
};

TEST_F(SegmentedDownload, ConnectionsShareTheFileAndAskOnlyForItsVersion)
{
    m_server.SetHandler("/x.mp4", [&](const RequestRecord& request, std::size_t) {
        return Paced(Response::Ranged(request, m_file, "\"v1\""), 2ms);
    });
    const CDownloadReport report = Download(4);
    ExpectComplete(report, m_file);
    EXPECT_GE(report.nConnections, 2u);
    EXPECT_LE(report.nConnections, 4u);
    const auto requests = Requests();
    ASSERT_GE(requests.size(), 2u);
    EXPECT_EQ(requests[0].Header("Range"), "");
    for (std::size_t i = 1; i < requests.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(requests[i].Header("If-Range"), "\"v1\"");
        EXPECT_EQ(requests[i].Header("Range").substr(0, 6), "bytes=");
        EXPECT_EQ(requests[i].status, 206);
    }
    EXPECT_LE(BytesSent(), m_file.size() + requests.size() * 2 * kSlice) << "bytes fetched twice";
}

TEST_F(SegmentedDownload, SmallFilesAndServersWithoutRangesOrValidatorsUseOneConnection)
{
    // A date of the second the answer was sent in: the file may change again within it.
    const char* kSameSecond = "Tue, 15 Nov 1994 12:45:26 GMT";
    struct Case {
        const char* name;
        std::size_t nSize;
        bool bAcceptRanges;
        const char* etag;
        const char* lastModified; // sent with a Date of the same second, when set
    };
    const Case cases[] = {
        {"under 2 MiB", (2 << 20) - 1, true, "\"v1\"", nullptr},
        {"no Accept-Ranges", 4 << 20, false, "\"v1\"", nullptr},
        {"a weak tag only", 4 << 20, true, "W/\"v1\"", nullptr},
        {"a weak tag and a date of the answer's second", 4 << 20, true, "W/\"v1\"", kSameSecond},
        {"a date of the answer's second only", 4 << 20, true, "", kSameSecond},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(Target());
        const std::string bytes = m_file.substr(0, c.nSize);
        m_server.SetHandler("/x.mp4", [&](const RequestRecord& request, std::size_t) {
            Response response = Response::Ranged(request, bytes, c.etag);
            if (!c.bAcceptRanges)
                std::erase_if(response.headers, [](const auto& h) { return h.first == "Accept-Ranges"; });
            if (*c.etag == '\0')
                std::erase_if(response.headers, [](const auto& h) { return h.first == "ETag"; });
            if (c.lastModified != nullptr)
                response.Header("Last-Modified", c.lastModified).Header("Date", c.lastModified);
            return response;
        });
        const std::size_t nBefore = Requests().size();
        const CDownloadReport report = Download(4);
        ExpectComplete(report, bytes);
        EXPECT_EQ(Requests().size(), nBefore + 1);
        EXPECT_EQ(report.nConnections, 1u) << "no second connection was opened";
    }
}

TEST_F(SegmentedDownload, AFileThatChangesBetweenRangeRequestsIsNeverMixed)
{
    // The first two answers are of the first version, every later one of the second.
    m_server.SetHandler("/x.mp4", [&](const RequestRecord& request, std::size_t nEarlier) {
        if (nEarlier < 2)
            return Paced(Response::Ranged(request, m_file, "\"v1\""), 2ms);
        return Paced(Response::Ranged(request, m_other, "\"v2\""), 2ms);
    });
    CDownloadReport report;
    try {
        report = Download(4);
    } catch (const CInternetException& e) {
        FAIL() << "internet error " << e.m_dwError;
    } catch (const CHttpStatusException& e) {
        FAIL() << "status " << e.m_dwStatus;
    }
    ExpectComplete(report, m_other);
    const auto requests = Requests();
    const bool bStartedAgain = std::any_of(requests.begin() + 1, requests.end(),
                                           [](const RequestRecord& r) { return r.Header("Range").empty(); });
    EXPECT_TRUE(bStartedAgain) << "the second version is fetched from its start";
}

TEST_F(SegmentedDownload, ExtraConnectionsThatAreRefusedNeverFailTheFile)
{
    struct Case {
        const char* name;
        std::function<Response()> refusal;
    };
    const Case cases[] = {
        {"503", [] { return Response::Text("busy", 503).Header("Retry-After", "1"); }},
        {"429", [] { return Response::Text("slow down", 429).Header("Retry-After", "1"); }},
        {"reset", [] {
             Response response;
             response.raw = std::string();
             return response;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(Target());
        m_pHosts = std::make_unique<CHostConnections>();
        // Two connections at a time are served; the third and fourth request are refused.
        auto pCount = std::make_shared<std::atomic<unsigned>>(0);
        m_server.SetHandler("/x.mp4", [&, pCount](const RequestRecord& request, std::size_t) {
            const unsigned nEarlier = (*pCount)++;
            if (nEarlier == 2 || nEarlier == 3)
                return c.refusal();
            return Paced(Response::Ranged(request, m_file, "\"v1\""), 2ms);
        });
        CStopSignal stop;
        Observer observer;
        const CDownloadReport report = Download(4, stop, observer, 0);
        ExpectComplete(report, m_file);
        EXPECT_LT(m_pHosts->Limit("127.0.0.1:" + std::to_string(m_server.Port())), 4u) << "fewer for that host";
    }
}

// Bytes of one place written at another would make a file no server ever had: an answer
// whose range starts elsewhere than asked ends its connection, also when it ends where
// asked.
TEST_F(SegmentedDownload, AnAnswerThatStartsElsewhereThanAskedIsNeverWritten)
{
    struct Case {
        const char* name;
        std::int64_t nShift; // from the start asked for
    };
    const Case cases[] = {
        {"starts earlier", -100000},
        {"starts later", 100000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(Target());
        m_pHosts = std::make_unique<CHostConnections>();
        // The first three range requests get the shifted answer, every other one its own.
        auto pShifted = std::make_shared<std::atomic<unsigned>>(0);
        m_server.SetHandler("/x.mp4", [&, pShifted](const RequestRecord& request, std::size_t) {
            const std::string range = request.Header("Range"); // bytes=N-M
            const std::size_t nDash = range.find('-');
            if (range.rfind("bytes=", 0) != 0 || nDash == std::string::npos || *pShifted >= 3)
                return Paced(Response::Ranged(request, m_file, "\"v1\""), 2ms);
            const std::int64_t nFirst = std::stoll(range.substr(6, nDash - 6));
            const std::int64_t nLast = std::stoll(range.substr(nDash + 1));
            const std::int64_t nShifted = nFirst + c.nShift;
            if (nShifted < 0 || nShifted >= nLast)
                return Paced(Response::Ranged(request, m_file, "\"v1\""), 2ms);
            ++*pShifted;
            RequestRecord shifted = request;
            for (auto& [name, value] : shifted.headers) {
                if (name == "Range")
                    value = "bytes=" + std::to_string(nShifted) + "-" + std::to_string(nLast);
            }
            return Paced(Response::Ranged(shifted, m_file, "\"v1\""), 2ms);
        });
        const CDownloadReport report = Download(4);
        ExpectComplete(report, m_file);
        EXPECT_GE(pShifted->load(), 1u) << "no answer started elsewhere: the case tested nothing";
    }
}

TEST_F(SegmentedDownload, AServerThatSaysItTakesRangesButIgnoresThemGetsOneConnection)
{
    m_server.SetHandler("/x.mp4", [&](const RequestRecord&, std::size_t) {
        return Paced(Response::Text(m_file).Header("ETag", "\"v1\"").Header("Accept-Ranges", "bytes"), 1ms);
    });
    const CDownloadReport report = Download(4);
    ExpectComplete(report, m_file);
    const auto requests = Requests();
    EXPECT_LE(requests.size(), 8u);
}

TEST_F(SegmentedDownload, AStoppedDownloadRecordsOnlyWrittenBytesAndTheNextRunFetchesOnlyTheRest)
{
    // While the first run lasts, every answer holds back the last quarter of what it was
    // asked for: the run reaches half the file, and is stopped there, however slowly the
    // machine gets to the stop, never at its end.
    auto pHold = std::make_shared<std::atomic<bool>>(true);
    m_server.SetHandler("/x.mp4", [&, pHold](const RequestRecord& request, std::size_t) {
        Response response = Paced(Response::Ranged(request, m_file, "\"v1\""), 3ms);
        if (*pHold && !response.body.empty())
            response.body[response.body.size() * 3 / 4].delay = 1h;
        return response;
    });
    {
        CStopSignal stop;
        Observer observer;
        observer.onProgress = [&](std::uint64_t nDone) {
            if (nDone >= m_file.size() / 2)
                stop.RequestStop();
        };
        EXPECT_THROW(Download(4, stop, observer), CInterruptedException);
    }
    *pHold = false;
    // The server may still be sending on the stopped run's connections; what it sends
    // there must not count as the next run's.
    const std::size_t nFirstRun = EndedConnections();
    EXPECT_FALSE(std::filesystem::exists(Target()));
    std::ifstream in(RecordPath(), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto record = ParsePartRecord(text);
    ASSERT_TRUE(record);
    ASSERT_TRUE(record->bRanged);
    EXPECT_EQ(record->nLength, m_file.size());
    const std::string part = FileContents(PartPath());
    ASSERT_EQ(part.size(), m_file.size());
    for (const ByteRange& range : record->finished.Ranges()) {
        SCOPED_TRACE(std::to_string(range.nBegin) + "-" + std::to_string(range.nEnd));
        EXPECT_EQ(part.compare(range.nBegin, range.Size(), m_file, range.nBegin, range.Size()), 0)
            << "the record lists bytes that are not in the part";
    }
    const std::uint64_t nMissing = m_file.size() - record->finished.Count();

    const CDownloadReport report = Download(4);
    ExpectComplete(report, m_file);
    EXPECT_TRUE(report.bResumed);
    std::uint64_t nSent = 0;
    std::size_t nNewRequests = 0;
    for (const RequestRecord& request : Requests(nFirstRun)) {
        nSent += request.nBodyBytesSent;
        ++nNewRequests;
    }
    EXPECT_LE(nSent, nMissing + nNewRequests * 2 * kSlice) << "fetched again what was there";
}

// The download's own thread fails while the connections work: a record that cannot be
// written (its new name taken by a folder). The file fails with that error, the
// connections end first, and the part keeps the last record that could be written.
TEST_F(SegmentedDownload, ARecordThatCannotBeWrittenFailsTheFileAndEndsItsConnections)
{
    // Every answer holds back its last quarter: the file is never whole, records are due.
    m_server.SetHandler("/x.mp4", [&](const RequestRecord& request, std::size_t) {
        Response response = Paced(Response::Ranged(request, m_file, "\"v1\""), 3ms);
        if (!response.body.empty())
            response.body[response.body.size() * 3 / 4].delay = 1h;
        return response;
    });
    const std::string blocker = Target().string() + ".part.next";
    CStopSignal stop;
    Observer observer;
    observer.onProgress = [&](std::uint64_t nDone) {
        if (nDone > 0)
            std::filesystem::create_directory(blocker);
    };
    try {
        Download(2, stop, observer);
        ADD_FAILURE() << "the download went on without its record";
    } catch (const CFileException& e) {
        EXPECT_NE(std::string(e.m_strFileName.GetString()).find(".part.next"), std::string::npos);
    }
    EXPECT_FALSE(std::filesystem::exists(Target()));
    std::ifstream in(RecordPath(), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto record = ParsePartRecord(text);
    ASSERT_TRUE(record);
    const std::string part = FileContents(PartPath());
    for (const ByteRange& range : record->finished.Ranges())
        EXPECT_EQ(part.compare(range.nBegin, range.Size(), m_file, range.nBegin, range.Size()), 0);
}

TEST_F(SegmentedDownload, APartFromOneConnectionGoesOnOverSeveral)
{
    const std::size_t nKept = 1000000;
    {
        std::ofstream(PartPath(), std::ios::binary).write(m_file.data(), nKept);
        std::ofstream(RecordPath(), std::ios::binary)
            << "quarn-part 1\nurl " << m_server.Url("/x.mp4") << "\netag \"v1\"\nlength " << m_file.size()
            << "\nend\n";
    }
    m_server.SetHandler("/x.mp4", [&](const RequestRecord& request, std::size_t) {
        return Paced(Response::Ranged(request, m_file, "\"v1\""), 2ms);
    });
    const CDownloadReport report = Download(4);
    ExpectComplete(report, m_file);
    EXPECT_TRUE(report.bResumed);
    const auto requests = Requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests[0].Header("Range"), "bytes=" + std::to_string(nKept) + "-");
    EXPECT_GE(report.nConnections, 2u);
}

TEST_F(SegmentedDownload, APartCutShortBehindItsRecordFetchesWhatItLost)
{
    // A ranged record that lists all but the last MiB, over a part someone cut to 2 MiB.
    const std::uint64_t nLength = m_file.size();
    {
        std::ofstream(PartPath(), std::ios::binary).write(m_file.data(), 2 << 20);
        std::ofstream(RecordPath(), std::ios::binary)
            << "quarn-part 2\nurl " << m_server.Url("/x.mp4") << "\netag \"v1\"\nlength " << nLength << "\ndone 0-"
            << nLength - (1 << 20) << "\nend\n";
    }
    m_server.SetHandler("/x.mp4", [&](const RequestRecord& request, std::size_t) {
        return Response::Ranged(request, m_file, "\"v1\"");
    });
    const CDownloadReport report = Download(3);
    ExpectComplete(report, m_file);
}

} // namespace
} // namespace quarntest
