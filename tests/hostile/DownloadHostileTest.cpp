// Servers and folders that work against a download. Every case ends with the whole file,
// byte for byte (compared by SHA-256), or with a clear error and the part file kept for
// the next run; never a mixed file, never a final name on an incomplete file. Hostile
// references, on both builds: the names table of tests/cli/quarn_download_test.py.
// Time-outs and retry waits are shortened so that stalls and retries end soon; nothing
// here is timed.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <thread>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "DownloadChecks.h"
#include "LoopbackServer.h"
#include "ScopedEnv.h"
#include "Subprocess.h"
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

// Each DownloadHostile test scripts a loopback server per path, runs DownloadMediaFile through the
// fixture's Download, and checks the outcome, the files in the folder and the requests the server
// recorded. Calling Download again in the same folder acts as a later run, because the part file
// and its validator record on disk are what carries over. The ResolveIntoHostileFolder tests run
// the quarn-resolve program instead and judge its exit status, its JSON, the folder listing or a
// system call trace.
constexpr DWORD kTimeout = 12002;
constexpr DWORD kConnectionAborted = 12030;
constexpr DWORD kRedirectFailed = 12156;

// Works on its own copy of the response. nKeep counts from the start of this answer's body, not
// from the start of the file, which matters when the answer is a range.
Response Cut(Response response, std::uint64_t nKeep)
{
    response.CutAfter(nKeep);
    return response;
}

class NoProgress : public CDownloadObserver {
public:
    void OnResponse(std::uint64_t, std::optional<std::uint64_t>) override {}
    void OnProgress(std::uint64_t) override {}
    void OnRetry(unsigned, std::chrono::milliseconds) override {}
};

// No more than one of the three errors is set, since a single handler runs. With none set the
// download returned normally, and report.bComplete tells whether the file is whole.
struct Outcome {
    CDownloadReport report;
    std::optional<DWORD> internetError;
    std::optional<DWORD> httpStatus;
    std::optional<int> fileCause;
};

class DownloadHostile : public testing::Test {
protected:
    ScopedEnv m_connect{"QUARN_CONNECT_TIMEOUT_MS", "5000"};
    // One second without data counts as a stall; the server in AStalledBodyTimesOutAndIsResumed
    // pauses for an hour, so the two cannot be confused.
    ScopedEnv m_stall{"QUARN_STALL_TIMEOUT_MS", "1000"};
    ScopedEnv m_total{"QUARN_TOTAL_TIMEOUT_MS", "60000"};
    LoopbackServer m_server;
    TempDir m_dir;
    const std::string m_file = RandomBytes(1 << 20, 7);

    std::filesystem::path Target() const { return m_dir.Path() / "x.mp4"; }

    // Every call opens a new source and saves to the same Target, whatever the path. An exception
    // type without a handler here, such as CInterruptedException, escapes and fails the test.
    Outcome Download(const std::string& path, unsigned nRetries = 5, bool bForce = false)
    {
        CDownloadSettings settings;
        settings.bForce = bForce;
        settings.retry.nRetries = nRetries;
        settings.retry.firstWait = 1ms;
        Outcome outcome;
        NoProgress observer;
        CStopSignal stop;
        try {
            const auto pSource = OpenInternetHttpSource();
            // The report is passed in, not returned, so what was filled in before an exception is
            // still there for the caller to check.
            DownloadMediaFile(CString(m_server.Url(path)), CString(Target().string()), settings, *pSource, observer,
                              stop, outcome.report);
        } catch (const CInternetException& e) {
            outcome.internetError = e.m_dwError;
        } catch (const CHttpStatusException& e) {
            outcome.httpStatus = e.m_dwStatus;
        } catch (const CFileException& e) {
            outcome.fileCause = e.m_cause;
        }
        return outcome;
    }

    // Records of the requests for path, once each has ended.
    std::vector<RequestRecord> Requests(const std::string& path) const
    {
        std::vector<RequestRecord> records;
        for (const RequestRecord& record : m_server.Requests()) {
            if (record.target == path)
                records.push_back(record);
        }
        return records;
    }

    void ExpectComplete(const Outcome& outcome, const std::string& want)
    {
        // The error is dereferenced only when the check fails, because gtest evaluates the
        // streamed message on failure alone; an empty optional is never read.
        EXPECT_FALSE(outcome.internetError) << *outcome.internetError;
        EXPECT_FALSE(outcome.httpStatus);
        EXPECT_FALSE(outcome.fileCause);
        EXPECT_TRUE(outcome.report.bComplete);
        EXPECT_EQ(Sha256(FileContents(Target())), Sha256(want));
        // A finished download leaves neither the part nor its record behind, or a later run could
        // try to resume from them.
        EXPECT_FALSE(std::filesystem::exists(Target().string() + ".part"));
        EXPECT_FALSE(std::filesystem::exists(Target().string() + ".part.validator"));
    }

    // Checks the size alone; a test that cares about the part's bytes compares them itself.
    void ExpectPartKept(std::uint64_t nBytes)
    {
        EXPECT_FALSE(std::filesystem::exists(Target())) << "a final name on an incomplete file";
        EXPECT_EQ(std::filesystem::file_size(Target().string() + ".part"), nBytes);
    }
};

TEST_F(DownloadHostile, CutsAtRandomPointsUntilDoneGiveTheSameFile)
{
    // The fixed seed gives the same cuts on every run, so a failure can be repeated.
    std::mt19937 random(2024);
    std::vector<std::uint64_t> cuts; // where each attempt's body stops, from the file's start
    std::uint64_t nAt = 0;
    for (int i = 0; i < 12; ++i) {
        // Steps by at least 1 byte and at most half of what is left, so the cuts rise strictly and
        // stay inside the file. From 1 048 576 bytes the first step is at most 524 288, and after
        // twelve steps at least 256 bytes remain, which also keeps the divisor above zero.
        nAt += 1 + random() % ((m_file.size() - nAt) / 2);
        cuts.push_back(nAt);
    }
    m_server.SetHandler("/x.mp4", [&](const RequestRecord& request, std::size_t nEarlier) {
        Response response = Response::Ranged(request, m_file, "\"v1\"");
        if (nEarlier >= cuts.size())
            return response;
        // A resumed answer starts at the previous cut, so that offset is subtracted. With cuts at
        // 1000 and 1500, the second answer starts at byte 1000 and keeps 500 bytes.
        const std::uint64_t nFrom = nEarlier == 0 ? 0 : cuts[nEarlier - 1];
        return Cut(response, cuts[nEarlier] - nFrom);
    });

    const Outcome outcome = Download("/x.mp4", 20);
    ExpectComplete(outcome, m_file);
    EXPECT_TRUE(outcome.report.bResumed);
    const auto requests = Requests("/x.mp4");
    // Twelve cut answers and one that runs to the end.
    ASSERT_EQ(requests.size(), cuts.size() + 1);
    EXPECT_EQ(requests[0].Header("Range"), "");
    for (std::size_t i = 1; i < requests.size(); ++i) {
        // Each retry must ask from exactly where the last answer stopped: a lower offset would
        // fetch bytes twice, a higher one would leave a gap.
        EXPECT_EQ(requests[i].Header("Range"), "bytes=" + std::to_string(cuts[i - 1]) + "-") << i;
        EXPECT_EQ(requests[i].Header("If-Range"), "\"v1\"");
        EXPECT_EQ(requests[i].status, 206);
    }
}

TEST_F(DownloadHostile, AServerThatIgnoresRangeIsFetchedFromTheStartAgain)
{
    m_server.SetHandler("/x.mp4", [&](const RequestRecord&, std::size_t nEarlier) {
        // Built without looking at the request, so a Range header gets the whole file with status
        // 200.
        Response response = Response::Text(m_file).Header("ETag", "\"v1\"");
        return nEarlier == 0 ? Cut(response, m_file.size() / 2) : response;
    });
    const Outcome outcome = Download("/x.mp4");
    ExpectComplete(outcome, m_file);
    // Half of the file was already there, but the final file came from a single answer that began
    // at byte 0, so it does not count as resumed.
    EXPECT_FALSE(outcome.report.bResumed);
    const auto requests = Requests("/x.mp4");
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].Header("Range"), "bytes=" + std::to_string(m_file.size() / 2) + "-");
    EXPECT_EQ(requests[1].status, 200);
}

TEST_F(DownloadHostile, AFileThatChangesBetweenAttemptsIsNeverMixed)
{
    // The same length as the old file, so a mix of the two could not be told by its size; the
    // bytes and the tag are all that differ.
    const std::string changed = RandomBytes(m_file.size(), 8);
    struct Server {
        const char* name;
        bool bHonoursIfRange;
    };
    for (const Server& server : {Server{"honours If-Range", true}, Server{"ignores If-Range", false}}) {
        SCOPED_TRACE(server.name);
        std::filesystem::remove(Target());
        // A path per server, so that the count of earlier requests and the recorded requests start
        // from zero for each.
        const std::string path = std::string("/") + (server.bHonoursIfRange ? "honest" : "ignoring") + "/x.mp4";
        // server is captured by copy because the handler stays registered after the loop's
        // variable is gone.
        m_server.SetHandler(path, [&, server](const RequestRecord& request, std::size_t nEarlier) {
            if (nEarlier == 0)
                return Cut(Response::Ranged(request, m_file, "\"old\""), m_file.size() / 2);
            if (server.bHonoursIfRange)
                return Response::Ranged(request, changed, "\"new\"");
            RequestRecord withoutIfRange = request;
            // With If-Range removed from the copy, the answer is the requested range of the
            // changed file under the tag "new". Appending it to the old half would make the mixed
            // file, so the download has to notice that the tag is no longer "old".
            std::erase_if(withoutIfRange.headers, [](const auto& h) { return h.first == "If-Range"; });
            return Response::Ranged(withoutIfRange, changed, "\"new\"");
        });
        const Outcome outcome = Download(path);
        ExpectComplete(outcome, changed);
        EXPECT_FALSE(outcome.report.bResumed);
        const auto requests = Requests(path);
        // At least two, not exactly two: an unusable range may cost one more request before the
        // file is fetched from the start.
        ASSERT_GE(requests.size(), 2u);
        EXPECT_EQ(requests[1].Header("If-Range"), "\"old\"");
    }
}

TEST_F(DownloadHostile, ContentLengthThatLiesEitherWay)
{
    // Shorter than the body: the announced length is the file, the rest never arrives.
    Response shorter;
    // Written out raw so that the header can contradict the body: 1000 bytes are announced and
    // 3000 follow.
    shorter.raw = "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\nETag: \"v\"\r\nConnection: close\r\n\r\n"
        + m_file.substr(0, 3000);
    m_server.SetPage("/short.mp4", shorter);
    ExpectComplete(Download("/short.mp4"), m_file.substr(0, 1000));

    // Longer than the body: the cut is a failure; the rest is asked for and comes.
    std::filesystem::remove(Target());
    m_server.SetHandler("/long.mp4", [&](const RequestRecord& request, std::size_t nEarlier) {
        Response response = Response::Ranged(request, m_file, "\"v\"");
        return nEarlier == 0 ? Cut(response, 1000) : response;
    });
    ExpectComplete(Download("/long.mp4"), m_file);

    // Always longer, and after the first answer nothing more: the retries run out, the
    // bytes that came stay in the part.
    std::filesystem::remove(Target());
    m_server.SetHandler("/lying.mp4", [&](const RequestRecord& request, std::size_t nEarlier) {
        // The first answer brings 10 bytes and the later ones none, so the part stops growing at
        // 10.
        return Cut(Response::Ranged(request, m_file, "\"v\""), nEarlier == 0 ? 10 : 0);
    });
    const Outcome lying = Download("/lying.mp4", 3);
    EXPECT_EQ(lying.internetError, kConnectionAborted);
    ExpectPartKept(10);
    // The first request and three retries.
    EXPECT_EQ(Requests("/lying.mp4").size(), 4u);
}

TEST_F(DownloadHostile, RetriesCountOnlyAttemptsThatBringNothingNew)
{
    // Every answer brings 50 000 new bytes and is cut: far more attempts than retries,
    // and the file is whole.
    m_server.SetHandler("/steady.mp4", [&](const RequestRecord& request, std::size_t) {
        return Cut(Response::Ranged(request, m_file, "\"v\""), 50'000);
    });
    ExpectComplete(Download("/steady.mp4", 2), m_file);
    // The division rounds up: 1 048 576 bytes in steps of 50 000 take 21 requests. Twenty cut
    // answers bring 1 000 000 bytes, and the last 48 576 lie below the cut and arrive whole.
    EXPECT_EQ(Requests("/steady.mp4").size(), (m_file.size() + 49'999) / 50'000);

    // A server that ignores Range and cuts every answer at the same byte brings the same
    // bytes again and again: that is no progress, and the retries end it.
    std::filesystem::remove(Target());
    m_server.SetHandler("/same.mp4", [&](const RequestRecord&, std::size_t) {
        return Cut(Response::Text(m_file).Header("ETag", "\"v\""), 921);
    });
    const Outcome same = Download("/same.mp4", 3);
    EXPECT_EQ(same.internetError, kConnectionAborted);
    // The repeated bytes neither lengthen the part nor shorten it.
    ExpectPartKept(921);
    EXPECT_EQ(Requests("/same.mp4").size(), 4u);
}

TEST_F(DownloadHostile, AMalformedPartialAnswerLeavesThePartAlone)
{
    const std::string partBytes = m_file.substr(0, 300'000);
    // The URL, the tag and the total size all agree with what the server serves, so the download
    // has reason to resume and the spoiled answer is the one thing wrong.
    const CPartRecord record{CString(m_server.Url("/x.mp4")), CString("\"v1\""), CString(), m_file.size()};
    struct Case {
        const char* name;
        // Alters one header of an otherwise good answer, so each case tests a single defect.
        std::function<void(Response&)> spoil;
    };
    const Case cases[] = {
        {"no Content-Range", [](Response& r) { std::erase_if(r.headers, [](const auto& h) { return h.first == "Content-Range"; }); }},
        {"another start", [](Response& r) { for (auto& h : r.headers) if (h.first == "Content-Range") h.second = "bytes 1-" + h.second.substr(h.second.find('-') + 1); }},
        {"a cut tag", [](Response& r) { for (auto& h : r.headers) if (h.first == "ETag") h.second = "\"v"; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(Target());
        m_dir.Write("x.mp4.part", partBytes);
        m_dir.Write("x.mp4.part.validator", FormatPartRecord(record));
        const std::string path = std::string("/x.mp4");
        m_server.SetHandler(path, [&](const RequestRecord& request, std::size_t) {
            Response response = Response::Ranged(request, m_file, "\"v1\"");
            c.spoil(response);
            return response;
        });
        // No retries, so the first bad answer decides the outcome and cannot be covered up by a
        // later one.
        const Outcome failed = Download(path, 0);
        EXPECT_EQ(failed.internetError, 12152u);
        // The report counts the 300 000 bytes left by the earlier run, although this run added
        // nothing.
        EXPECT_EQ(failed.report.nBytes, partBytes.size());
        ExpectPartKept(partBytes.size());
        // An unchanged size would also fit a part that was overwritten in place, so the bytes are
        // compared too.
        EXPECT_EQ(FileContents(m_dir.Path() / "x.mp4.part"), partBytes);

        m_server.SetHandler(path, [&](const RequestRecord& request, std::size_t) {
            return Response::Ranged(request, m_file, "\"v1\"");
        });
        // The second run resumes from the same part against a well-behaved server, which shows
        // that the refused answer spoiled neither the part nor its record.
        const Outcome resumed = Download(path, 0);
        ExpectComplete(resumed, m_file);
        EXPECT_TRUE(resumed.report.bResumed);
    }
}

// Notes what the download tells its observer; on its first retry, stops the download
// from another thread, as Ctrl+C does.
class StopOnFirstRetry : public CDownloadObserver {
public:
    explicit StopOnFirstRetry(CStopSignal& stop) : m_stop(stop) {}
    ~StopOnFirstRetry() override
    {
        // Destroying a thread that is still joinable would end the whole process, so it is joined
        // first.
        if (m_stopper.joinable())
            m_stopper.join();
    }
    void OnResponse(std::uint64_t, std::optional<std::uint64_t>) override {}
    void OnProgress(std::uint64_t) override {}
    void OnRetry(unsigned, std::chrono::milliseconds wait) override
    {
        waits.push_back(wait);
        // The thread stays joinable until the destructor joins it, so a second retry would be
        // noted in waits but would not start another thread.
        if (!m_stopper.joinable())
            m_stopper = std::thread([this] { m_stop.RequestStop(); });
    }
    std::vector<std::chrono::milliseconds> waits;

private:
    CStopSignal& m_stop;
    std::thread m_stopper;
};

TEST_F(DownloadHostile, ALongRetryAfterIsWaitedOutUntilAStopEndsTheWait)
{
    struct Case {
        const char* retryAfter;
        std::chrono::milliseconds wait;
    };
    // From one to ten minutes: waited out, however long the retry's own wait would be.
    for (const Case& c : {Case{"60", 60s}, Case{"120", 120s}, Case{"600", 600s}}) {
        SCOPED_TRACE(c.retryAfter);
        const std::string path = std::string("/busy-") + c.retryAfter + ".mp4";
        m_server.SetPage(path, Response::Text("busy", 503).Header("Retry-After", c.retryAfter));
        CDownloadSettings settings;
        // Far below the Retry-After values, so a wait of 60 s or more can only have come from the
        // server's header.
        settings.retry.firstWait = 1ms;
        CStopSignal stop;
        // Declared after stop and so destroyed before it: the observer's destructor joins the
        // thread that still uses stop.
        StopOnFirstRetry observer(stop);
        CDownloadReport report;
        const auto pSource = OpenInternetHttpSource();
        // Without the stop ending the wait, this would sit for the whole Retry-After
        // and CTest's time-out would end it.
        EXPECT_THROW(DownloadMediaFile(CString(m_server.Url(path)), CString(Target().string()), settings, *pSource,
                                       observer, stop, report),
                     CInterruptedException);
        // Exactly one retry was announced, with the server's wait and not the 1 ms of the
        // settings.
        EXPECT_EQ(observer.waits, std::vector<std::chrono::milliseconds>{c.wait});
        // The stop ended the wait without a second request going out.
        EXPECT_EQ(Requests(path).size(), 1u);
    }
    // Beyond ten minutes: the download fails at once.
    m_server.SetPage("/busy-long.mp4", Response::Text("busy", 503).Header("Retry-After", "601"));
    const Outcome tooLong = Download("/busy-long.mp4");
    EXPECT_EQ(tooLong.httpStatus, 503u);
    EXPECT_EQ(Requests("/busy-long.mp4").size(), 1u);
}

TEST_F(DownloadHostile, RangeNotSatisfiableCompletesAWholePartOrStartsAgain)
{
    m_server.SetHandler("/x.mp4", [&](const RequestRecord& request, std::size_t) {
        return Response::Ranged(request, m_file, "\"v1\"");
    });
    const CPartRecord record{CString(m_server.Url("/x.mp4")), CString("\"v1\""), CString(), m_file.size()};
    const std::string recordText = FormatPartRecord(record);
    struct Case {
        const char* name;
        std::string part;
        int nSecondStatus; // 0: no second request
    };
    const Case cases[] = {
        {"the part is the whole file", m_file, 0},
        {"the part is longer than the file", m_file + "extra", 200},
    };
    // Both cases use one path and the server's records pile up, so each case reads its own
    // requests from this index on.
    std::size_t nSeen = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(Target());
        m_dir.Write("x.mp4.part", c.part);
        m_dir.Write("x.mp4.part.validator", recordText);
        ExpectComplete(Download("/x.mp4"), m_file);
        const auto requests = Requests("/x.mp4");
        ASSERT_GE(requests.size(), nSeen + 1);
        // A Range starting at or past the end cannot be met. A whole part asks from byte 1 048 576
        // and the longer one from five bytes beyond that, and both get 416.
        EXPECT_EQ(requests[nSeen].status, 416);
        EXPECT_EQ(requests[nSeen].nBodyBytesSent, 0u);
        // When the part's length equals the file's, the 416 is enough to finish it. Otherwise the
        // part cannot belong to this file, and a second request fetches everything from the start.
        EXPECT_EQ(requests.size() - nSeen, c.nSecondStatus == 0 ? 1u : 2u);
        if (c.nSecondStatus != 0) {
            EXPECT_EQ(requests[nSeen + 1].status, c.nSecondStatus);
        }
        nSeen = requests.size();
    }
}

TEST_F(DownloadHostile, AStalledBodyTimesOutAndIsResumed)
{
    m_server.SetHandler("/x.mp4", [&](const RequestRecord& request, std::size_t nEarlier) {
        Response response = Response::Ranged(request, m_file, "\"v1\"");
        if (nEarlier == 0) {
            // The first 1000 bytes arrive at once and the rest is held back by the one-hour pause,
            // so the connection stays open without data.
            const std::string rest = response.body[0].bytes.substr(1000);
            response.body = {BodyPart{m_file.substr(0, 1000)}, BodyPart{rest, 1, 1h}};
        }
        return response;
    });
    // Without retries the time-out itself reaches the caller, and the resuming is left to the
    // second run below.
    const Outcome failed = Download("/x.mp4", 0);
    EXPECT_EQ(failed.internetError, kTimeout);
    ExpectPartKept(1000);
    // The server sees the closed connection in its own time, so this waits for up to 20 seconds.
    EXPECT_TRUE(m_server.WaitForEnded("/x.mp4", 1, 20000ms).has_value()) << "the stalled connection was let go";

    const Outcome resumed = Download("/x.mp4", 0);
    ExpectComplete(resumed, m_file);
    EXPECT_TRUE(resumed.report.bResumed);
}

TEST_F(DownloadHostile, RedirectLoopsFailAtOnceAndRedirectsAreFollowed)
{
    m_server.SetPage("/loop.mp4", Response::Redirect("/loop.mp4"));
    const Outcome loop = Download("/loop.mp4");
    EXPECT_EQ(loop.internetError, kRedirectFailed);
    // Leaves room for one attempt that makes its request and follows ten redirects; starting the
    // loop over would go beyond that.
    EXPECT_LE(Requests("/loop.mp4").size(), 11u) << "no retry of a loop";
    EXPECT_FALSE(std::filesystem::exists(Target().string() + ".part")) << "nothing written for nothing fetched";

    m_server.SetPage("/moved.mp4", Response::Redirect(m_server.Url("/x.mp4")));
    m_server.SetHandler("/x.mp4", [&](const RequestRecord& request, std::size_t nEarlier) {
        Response response = Response::Ranged(request, m_file, "\"v1\"");
        return nEarlier == 0 ? Cut(response, 5000) : response;
    });
    ExpectComplete(Download("/moved.mp4"), m_file);
    // The bytes received through the redirect count for the retry, which continues at 5000 on the
    // final address.
    EXPECT_EQ(Requests("/x.mp4").back().Header("Range"), "bytes=5000-");
}

TEST_F(DownloadHostile, AnExistingFileIsLeftAloneUnlessForced)
{
    m_server.SetHandler("/x.mp4", [&](const RequestRecord& request, std::size_t) {
        return Response::Ranged(request, m_file, "\"v1\"");
    });
    m_dir.Write("x.mp4", "mine");
    const Outcome kept = Download("/x.mp4");
    EXPECT_TRUE(kept.report.bAlreadyThere);
    // The size of the existing file, the four bytes of "mine", not of the one on the server.
    EXPECT_EQ(kept.report.nBytes, 4u);
    EXPECT_EQ(FileContents(Target()), "mine");
    // The existing file is noticed before anything is sent.
    EXPECT_TRUE(Requests("/x.mp4").empty());
    // With bForce set, the same folder and server replace "mine" with the whole download.
    ExpectComplete(Download("/x.mp4", 0, true), m_file);
}

TEST_F(DownloadHostile, ServerErrorsAreRetriedAndRefusalsAreNot)
{
    m_server.SetHandler("/busy.mp4", [&](const RequestRecord& request, std::size_t nEarlier) {
        if (nEarlier < 2)
            return Response::Text("busy", 503).Header("Retry-After", "0");
        return Response::Ranged(request, m_file, "\"v1\"");
    });
    ExpectComplete(Download("/busy.mp4"), m_file);

    std::filesystem::remove(Target());
    m_server.SetPage("/gone.mp4", Response::Text("gone", 404));
    EXPECT_EQ(Download("/gone.mp4").httpStatus, 404u);
    // A 404 ends the download on its first answer, while the 503 above was tried again.
    EXPECT_EQ(Requests("/gone.mp4").size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(Target()));
}

// quarn-resolve itself, on folders a test makes hostile with a mount of its own: a
// tmpfs of 1 MiB (a full disk) and a read-only tmpfs (permissions alone stop nothing
// for root, which the tests run as). The mounts live in a mount namespace of their own
// (unshare), so they vanish with the process whatever happens.
class ResolveIntoHostileFolder : public testing::Test {
protected:
    LoopbackServer m_server;
    TempDir m_dir;
    // 3 MiB, so that it cannot fit on the 1 MiB tmpfs of the full disk case.
    const std::string m_file = RandomBytes(3 << 20, 9);

    void SetUp() override
    {
        // The page names just "x"; the program itself turns that into /djmusic/x.mp4 on the host
        // given by --media-host.
        m_server.SetPage("/page.html", Response::Text("player.setup({file: \"x\", image: 1});\n"));
        m_server.SetHandler("/djmusic/x.mp4", [&](const RequestRecord& request, std::size_t) {
            return Response::Ranged(request, m_file, "\"v1\"");
        });
    }

    // Runs quarn-resolve --download --json into a folder mounted with mountOptions; the
    // output ends with the folder's listing ("name size" lines) as seen inside.
    ProcessResult Run(const std::string& mountOptions)
    {
        const std::string folder = (m_dir.Path() / "out").string();
        // The mount point has to exist before the script mounts over it.
        std::filesystem::create_directory(folder);
        // The shell receives the folder as $0 and the program with its arguments as "$@". The
        // status is saved before echo can overwrite it and becomes the exit status at the end,
        // while 99 marks a failed mount. The listing is made inside the script because the mount
        // is gone once it exits, and the -e test drops the literal * that an empty folder leaves.
        const std::string script = "mount -t tmpfs -o " + mountOptions
            + " quarn-test \"$0\" || exit 99; \"$@\"; status=$?; echo ---; cd \"$0\" && for f in *; do "
              "[ -e \"$f\" ] && echo \"$f $(wc -c <\"$f\")\"; done; exit $status";
        return RunProcess({"unshare", "--mount", "--propagation", "private", "sh", "-c", script, folder,
                           QUARN_RESOLVE_EXE, "--download", "--json", "--progress", "none", "--output-dir", folder,
                           "--media-host", "127.0.0.1:" + std::to_string(m_server.Port()), m_server.Url("/page.html")},
                          ProcessOptions{{}, {{"LC_ALL", "C.UTF-8"}, {"QUARN_RETRY_WAIT_MS", "1"}}, 60s});
    }

    // The JSON line and the listing, after checking the mount worked.
    std::pair<std::string, std::string> Split(const ProcessResult& result)
    {
        // Separates a machine that cannot mount from a program that failed; without it, a missing
        // mount would look like a wrong exit status.
        EXPECT_FALSE(result.bExited && result.nExitStatus == 99)
            << "could not mount a tmpfs (needs root and mount namespaces), so this case cannot run: "
            << result.strErr;
        const std::size_t nMark = result.strOut.find("---\n");
        // Without the mark the script did not reach the listing, so all of the output is returned
        // as the first half.
        if (nMark == std::string::npos)
            return {result.strOut, ""};
        return {result.strOut.substr(0, nMark), result.strOut.substr(nMark + 4)};
    }
};

TEST_F(ResolveIntoHostileFolder, AFullDiskFailsNamingThePartAndKeepsIt)
{
    const ProcessResult result = Run("size=1m");
    const auto [json, listing] = Split(result);
    EXPECT_EQ(result.nExitStatus, 2) << result.strErr;
    const std::string part = (m_dir.Path() / "out" / "x.mp4.part").string();
    EXPECT_NE(json.find("\"download_error\":{\"kind\":\"file\",\"code\":13,\"os_error\":28,"), std::string::npos) << json;
    EXPECT_NE(json.find(part), std::string::npos) << "the message names the part file: " << json;
    EXPECT_NE(listing.find("x.mp4.part "), std::string::npos) << listing;
    EXPECT_NE(listing.find("x.mp4.part.validator "), std::string::npos) << listing;
    // The space after the name matters: the listing prints "name size", so "x.mp4 " does not match
    // the line of x.mp4.part.
    EXPECT_EQ(listing.find("x.mp4 "), std::string::npos) << "no final name: " << listing;
}

// The order of the program's own system calls, as strace records them: the part's bytes
// reach the disk (fsync on the part) before the rename gives them the final name.
TEST_F(ResolveIntoHostileFolder, ThePartIsOnTheDiskBeforeItTakesItsFinalName)
{
    // Nothing creates this folder beforehand, unlike in Run, so the program has to make it.
    const std::string folder = (m_dir.Path() / "out").string();
    const std::string trace = (m_dir.Path() / "trace").string();
    const ProcessResult result = RunProcess(
        {"strace", "-f", "-y", "-qq", "-e", "trace=fsync,fdatasync,rename,renameat,renameat2", "-o", trace,
         QUARN_RESOLVE_EXE, "--download", "--progress", "none", "--output-dir", folder, "--media-host",
         "127.0.0.1:" + std::to_string(m_server.Port()), m_server.Url("/page.html")},
        // LeakSanitizer cannot run under ptrace; the sanitized build's other checks still do.
        ProcessOptions{{}, {{"LC_ALL", "C.UTF-8"}, {"ASAN_OPTIONS", "detect_leaks=0"}}, 60s});
    ASSERT_TRUE(result.bExited && result.nExitStatus == 0) << "strace (from the linux stage's packages) or the "
                                                              "download failed: " << result.strErr;
    const std::string part = folder + "/x.mp4.part";
    std::size_t nFlush = std::string::npos;
    std::size_t nRename = std::string::npos;
    std::size_t nLine = 0;
    std::istringstream lines(FileContents(trace));
    for (std::string line; std::getline(lines, line); ++nLine) {
        // With -y strace prints a descriptor's path in angle brackets, so an fsync line names its
        // file. The closing bracket keeps the validator's path from matching.
        const bool bOnPart = line.find("<" + part + ">") != std::string::npos;
        // Keeps the first successful flush of the part; a failed call does not count.
        if (bOnPart && (line.find("fsync(") != std::string::npos || line.find("fdatasync(") != std::string::npos)
            && line.find("= 0") != std::string::npos && nFlush == std::string::npos)
            nFlush = nLine;
        // A rename shows its paths in quotes, and the quote right after .part rules out a rename
        // of the validator.
        if (line.find("rename") != std::string::npos && line.find("x.mp4.part\"") != std::string::npos
            && line.find("= 0") != std::string::npos)
            nRename = nLine;
    }
    ASSERT_NE(nRename, std::string::npos) << FileContents(trace);
    ASSERT_NE(nFlush, std::string::npos) << "the part was never flushed:\n" << FileContents(trace);
    // Line numbers stand for time here, as strace writes the calls in the order it sees them.
    EXPECT_LT(nFlush, nRename) << FileContents(trace);
    EXPECT_EQ(FileContents(std::filesystem::path(folder) / "x.mp4"), m_file);
}

TEST_F(ResolveIntoHostileFolder, AReadOnlyFolderFailsNamingThePartAndStaysEmpty)
{
    const ProcessResult result = Run("ro,size=1m");
    const auto [json, listing] = Split(result);
    EXPECT_EQ(result.nExitStatus, 2) << result.strErr;
    EXPECT_NE(json.find("\"download_error\":{\"kind\":\"file\",\"code\":5,\"os_error\":30,"), std::string::npos) << json;
    EXPECT_NE(json.find("x.mp4.part"), std::string::npos) << json;
    // On a read-only mount neither the part nor its record can be created, so the listing after
    // the mark is empty.
    EXPECT_EQ(listing, "") << "nothing touched";
}

} // namespace
} // namespace quarntest
