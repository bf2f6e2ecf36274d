// The order in which quarn-resolve puts a download on the disk, from its own system
// calls as strace records them: a crash at any moment must find either the part and a
// record that lists only bytes on the disk, or the whole file under its final name.
// Nothing here is timed: the server's pauses only make the download last long enough
// for records to be written while it runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "DownloadChecks.h"
#include "FileCallTrace.h"
#include "LoopbackServer.h"
#include "Subprocess.h"
#include "TempFiles.h"

namespace quarntest {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t kSlice = 64 * 1024;

// A file server's answer (ranges honoured) in slices with a pause before each.
Response PacedRanged(const RequestRecord& request, const std::string& bytes, Milliseconds pause)
{
    Response response = Response::Ranged(request, bytes, "\"v1\"");
    std::string body;
    for (const BodyPart& part : response.body)
        body += part.bytes;
    response.body.clear();
    for (std::size_t nAt = 0; nAt < body.size(); nAt += kSlice)
        response.body.push_back(BodyPart{body.substr(nAt, kSlice), 1, pause});
    return response;
}

class DurableOrder : public testing::Test {
protected:
    LoopbackServer m_server;
    TempDir m_dir;

    std::string Folder() const { return (m_dir.Path() / "out").string(); }
    std::string Part() const { return Folder() + "/x.mp4.part"; }
    std::string Record() const { return Folder() + "/x.mp4.part.validator"; }
    std::string NextRecord() const { return Part() + ".next"; }

    // Downloads bytes with quarn-resolve under strace; its calls on the files.
    std::vector<FileCall> Download(const std::string& bytes, unsigned nConnections, Milliseconds pause)
    {
        m_server.SetPage("/page.html", Response::Text("player.setup({file: \"x\", image: 1});\n"));
        m_server.SetHandler("/djmusic/x.mp4", [bytes, pause](const RequestRecord& request, std::size_t) {
            return PacedRanged(request, bytes, pause);
        });
        std::filesystem::create_directories(Folder());
        const std::string trace = (m_dir.Path() / "trace").string();
        std::filesystem::remove(trace);
        const ProcessResult result = RunProcess(
            {"strace", "-f", "-y", "-qq", "-s", "4096", "-e",
             "trace=write,pwrite64,fsync,fdatasync,sync_file_range,rename,renameat,renameat2", "-o", trace,
             QUARN_RESOLVE_EXE, "--download", "--progress", "none", "--connections", std::to_string(nConnections),
             "--output-dir", Folder(), "--media-host", "127.0.0.1:" + std::to_string(m_server.Port()),
             m_server.Url("/page.html")},
            // LeakSanitizer cannot run under ptrace; the sanitized build's other checks still do.
            ProcessOptions{{}, {{"LC_ALL", "C.UTF-8"}, {"ASAN_OPTIONS", "detect_leaks=0"}}, 120s});
        EXPECT_TRUE(result.bExited && result.nExitStatus == 0) << "strace (from the linux stage's packages) or the "
                                                                  "download failed: " << result.strErr;
        EXPECT_EQ(Sha256(FileContents(std::filesystem::path(Folder()) / "x.mp4")), Sha256(bytes));
        m_strTrace = FileContents(trace);
        return ParseFileCalls(m_strTrace);
    }

    std::string m_strTrace;
};

struct OrderCase {
    const char* name;
    std::size_t nSize;
    unsigned nConnections;
};

// A part that grows from its start (under 2 MiB), and ranged parts over one connection
// and several.
const OrderCase kOrderCases[] = {
    {"a part that grows from its start", 1 << 20, 1},
    {"a ranged part, one connection", 3 << 20, 1},
    {"a ranged part, three connections", 3 << 20, 3},
};

// The bytes that take the final name are all on the disk: the last write to the part
// returned before a flush of it began, and that flush returned before the rename.
TEST_F(DurableOrder, ThePartsLastWriteIsFlushedBeforeTheRename)
{
    for (const OrderCase& c : kOrderCases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(Folder());
        const std::vector<FileCall> calls = Download(RandomBytes(c.nSize, 5), c.nConnections, 0ms);
        const auto rename = std::find_if(calls.begin(), calls.end(), [&](const FileCall& call) {
            return call.name.starts_with("rename") && call.from == Part() && call.Succeeded();
        });
        ASSERT_NE(rename, calls.end()) << m_strTrace;
        std::size_t nLastWrite = 0;
        bool bWritten = false;
        for (const FileCall& call : calls) {
            if ((call.name == "write" || call.name == "pwrite64") && call.path == Part() && call.Succeeded()) {
                nLastWrite = std::max(nLastWrite, call.nReturned);
                bWritten = true;
            }
        }
        ASSERT_TRUE(bWritten) << m_strTrace;
        const bool bFlushed = std::any_of(calls.begin(), calls.end(), [&](const FileCall& call) {
            // Only a flush of the whole file puts its length and its blocks' places there too.
            return call.path == Part() && (call.name == "fsync" || call.name == "fdatasync") && call.Succeeded() &&
                   call.nBegan > nLastWrite && call.nReturned < rename->nBegan;
        });
        EXPECT_TRUE(bFlushed) << "no flush of the whole part between its last write (trace line " << nLastWrite
                              << ") and its rename (line " << rename->nBegan << "):\n" << m_strTrace;
    }
}

// Every range a record lists was flushed after it was written and before the record
// was: a crash right after the record never finds it naming bytes the disk lacks.
TEST_F(DurableOrder, EveryRangeARecordListsIsOnTheDiskBeforeTheRecord)
{
    const std::regex done("done (\\d+)-(\\d+)");
    for (const unsigned nConnections : {1u, 3u}) {
        SCOPED_TRACE(std::to_string(nConnections) + " connections");
        std::filesystem::remove_all(Folder());
        // 48 slices, a pause before each that grows with the connections: the download
        // lasts about two seconds whatever their number, so records are written while it runs.
        const std::vector<FileCall> calls =
            Download(RandomBytes(3 << 20, 6), nConnections, Milliseconds(40 * nConnections));
        unsigned nRecordsWithRanges = 0;
        for (const FileCall& record : calls) {
            if (record.name != "write" || record.path != NextRecord() || !record.Succeeded())
                continue;
            for (auto it = std::sregex_iterator(record.args.begin(), record.args.end(), done);
                 it != std::sregex_iterator(); ++it) {
                ++nRecordsWithRanges;
                const std::uint64_t nBegin = std::stoull((*it)[1]);
                const std::uint64_t nEnd = std::stoull((*it)[2]);
                // Each write into the listed range, and a flush of it between the two.
                for (const FileCall& write : calls) {
                    if (write.name != "pwrite64" || write.path != Part() || !write.Succeeded() ||
                        write.nReturned > record.nBegan)
                        continue;
                    const std::uint64_t nFrom = std::max(nBegin, write.nOffset);
                    const std::uint64_t nTo = std::min(nEnd, write.nOffset + write.nCount);
                    if (nFrom >= nTo)
                        continue;
                    const bool bFlushed = std::any_of(calls.begin(), calls.end(), [&](const FileCall& flush) {
                        return flush.path == Part() && flush.Covers(nFrom, nTo) && flush.Succeeded() &&
                               flush.nBegan > write.nReturned && flush.nReturned < record.nBegan;
                    });
                    EXPECT_TRUE(bFlushed) << "bytes " << nFrom << "-" << nTo << " written at trace line "
                                          << write.nReturned << " are listed by the record written at line "
                                          << record.nBegan << " without a flush between:\n" << m_strTrace;
                    if (!bFlushed)
                        return; // one is enough to read; the trace would repeat
                }
            }
        }
        EXPECT_GE(nRecordsWithRanges, 1u) << "no record listed a range: the case tested nothing\n" << m_strTrace;
    }
}

} // namespace
} // namespace quarntest
