// Micro-benchmarks of the media link search and the two line splitters. Every case
// times its reference on the same bytes inside the same iteration, so the ratios hold
// even on a busy machine where absolute speeds wander.
//
// Times are the thread's CPU time (system time included, so the file reads count).
// Counters: GB/s of ours, ref_GB/s of the reference, x_ref = our speed / reference
// speed, goal = the least x_ref we aim for, met = 1 when x_ref >= goal.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "MemoryInternetFile.h"
#include "PageBytes.h"
#include "framework/StdioFile.h"
#include "link/MediaLinkScanner.h"

namespace {

constexpr size_t kPageBytes = 8u << 20;
constexpr char kHost[] = "media.quarn.example";
constexpr char kMarker[] = "file:";
constexpr UINT kSingleByte = 1252;
constexpr UINT kGbk = 936;

// Thread CPU time: on a busy machine wall time also counts the turns other processes
// take, which would land on whichever side of a comparison happened to be running.
struct Clock {
    using time_point = std::chrono::nanoseconds;
    static time_point now()
    {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
    }
};

struct CFixture {
    CBenchPage page;
    std::vector<CString> lines;
    std::string strPath; // the page as a local file
    CString strLink;     // the link the marker line yields
};

CFixture& Fixture(PageText text)
{
    static std::unique_ptr<CFixture> fixtures[2];
    std::unique_ptr<CFixture>& p = fixtures[text == PageText::Gbk ? 1 : 0];
    if (!p) {
        p = std::make_unique<CFixture>();
        p->page = MakeBenchPage(kPageBytes, text);
        for (std::string_view line : p->page.lines)
            p->lines.emplace_back(line);
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/quarn-bench-XXXXXX";
        const int fd = mkstemp(pattern.data());
        if (fd < 0 || write(fd, p->page.bytes.data(), p->page.bytes.size()) != static_cast<ssize_t>(p->page.bytes.size()))
            std::abort();
        close(fd);
        p->strPath = pattern;
        p->strLink = CString(std::string("http://") + kHost + "/djmusic/" + p->page.reference + ".mp4");
        std::atexit([] {
            for (auto& f : fixtures)
                if (f)
                    std::remove(f->strPath.c_str());
        });
    }
    return *p;
}

PageText TextOf(UINT nCodePage)
{
    return nCodePage == kGbk ? PageText::Gbk : PageText::SingleByte;
}

double Seconds(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

void Report(benchmark::State& state, size_t nBytes, double ours, double ref, double goal)
{
    const double total = static_cast<double>(nBytes) * static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<int64_t>(total));
    state.counters["GB/s"] = total / ours / 1e9;
    state.counters["ref_GB/s"] = total / ref / 1e9;
    state.counters["x_ref"] = ref / ours;
    state.counters["goal"] = goal;
    state.counters["met"] = ref / ours >= goal ? 1 : 0;
}

// The per-line reference: memchr for the line end, memmem for the marker.
size_t MemchrMemmemLines(const std::string& bytes)
{
    const char* p = bytes.data();
    const char* const pEnd = p + bytes.size();
    size_t nLines = 0;
    while (p < pEnd) {
        const char* pLf = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(pEnd - p)));
        const char* pLineEnd = pLf ? pLf : pEnd;
        ++nLines;
        if (memmem(p, static_cast<size_t>(pLineEnd - p), kMarker, 5))
            return nLines;
        p = pLineEnd + 1;
    }
    return 0;
}

// A plain line split, nothing searched: the floor of any line reader.
size_t MemchrLines(const std::string& bytes)
{
    const char* p = bytes.data();
    const char* const pEnd = p + bytes.size();
    size_t nLines = 0;
    while (p < pEnd) {
        const char* pLf = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(pEnd - p)));
        ++nLines;
        p = (pLf ? pLf : pEnd) + 1;
    }
    return nLines;
}

void BM_FindAtCharBoundary(benchmark::State& state)
{
    const UINT nCodePage = static_cast<UINT>(state.range(0));
    const CFixture& f = Fixture(TextOf(nCodePage));
    const CMediaLinkScanner scanner(kHost, nCodePage);
    const std::string& bytes = f.page.bytes;
    const size_t expected = bytes.find(kMarker);
    double ours = 0, ref = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        const int nFound = scanner.FindAtCharBoundary(bytes.c_str(), kMarker);
        const auto t1 = Clock::now();
        const void* pRef = memmem(bytes.data(), bytes.size(), kMarker, 5);
        const auto t2 = Clock::now();
        benchmark::DoNotOptimize(pRef);
        if (nFound < 0 || static_cast<size_t>(nFound) != expected) {
            state.SkipWithError("wrong position");
            return;
        }
        ours += Seconds(t0, t1);
        ref += Seconds(t1, t2);
        state.SetIterationTime(Seconds(t0, t1));
    }
    Report(state, bytes.size(), ours, ref, nCodePage == kGbk ? 0.5 : 0.8);
}

void BM_ScanLine(benchmark::State& state)
{
    const UINT nCodePage = static_cast<UINT>(state.range(0));
    const CFixture& f = Fixture(TextOf(nCodePage));
    const CMediaLinkScanner scanner(kHost, nCodePage);
    double ours = 0, ref = 0;
    for (auto _ : state) {
        CString strLink;
        const auto t0 = Clock::now();
        for (const CString& line : f.lines)
            if (scanner.ScanLine(line, strLink))
                break;
        const auto t1 = Clock::now();
        for (const CString& line : f.lines) {
            const void* pRef = memmem(line.GetString(), static_cast<size_t>(line.GetLength()), kMarker, 5);
            benchmark::DoNotOptimize(pRef);
            if (pRef)
                break;
        }
        const auto t2 = Clock::now();
        if (!(strLink == f.strLink)) {
            state.SkipWithError("wrong link");
            return;
        }
        ours += Seconds(t0, t1);
        ref += Seconds(t1, t2);
        state.SetIterationTime(Seconds(t0, t1));
    }
    Report(state, f.page.bytes.size(), ours, ref, nCodePage == kGbk ? 0.5 : 0.8);
}

// One page through a line splitter and the scanner, as the resolver runs it.
template <class TOpen>
void LineRule(benchmark::State& state, TOpen open)
{
    const UINT nCodePage = static_cast<UINT>(state.range(0));
    const CFixture& f = Fixture(TextOf(nCodePage));
    const CMediaLinkScanner scanner(kHost, nCodePage);
    double ours = 0, ref = 0, split = 0;
    for (auto _ : state) {
        CString strLink, strLine;
        const auto t0 = Clock::now();
        {
            std::unique_ptr<CStdioFile> pStream = open(f);
            while (pStream->ReadString(strLine))
                if (scanner.ScanLine(strLine, strLink))
                    break;
        }
        const auto t1 = Clock::now();
        benchmark::DoNotOptimize(MemchrMemmemLines(f.page.bytes));
        const auto t2 = Clock::now();
        benchmark::DoNotOptimize(MemchrLines(f.page.bytes));
        const auto t3 = Clock::now();
        if (!(strLink == f.strLink)) {
            state.SkipWithError("wrong link");
            return;
        }
        ours += Seconds(t0, t1);
        ref += Seconds(t1, t2);
        split += Seconds(t2, t3);
        state.SetIterationTime(Seconds(t0, t1));
    }
    Report(state, f.page.bytes.size(), ours, ref, 1.0);
    state.counters["x_split"] = split / ours;
    state.counters["bytes/line"] = static_cast<double>(f.page.bytes.size()) / static_cast<double>(f.lines.size());
}

void BM_InternetLineRule(benchmark::State& state)
{
    LineRule(state, [](const CFixture& f) -> std::unique_ptr<CStdioFile> {
        return std::make_unique<CMemoryInternetFile>(f.page.bytes);
    });
}

void BM_FileLineRule(benchmark::State& state)
{
    LineRule(state, [](const CFixture& f) -> std::unique_ptr<CStdioFile> {
        return std::make_unique<CStdioFile>(CString(f.strPath));
    });
}

} // namespace

BENCHMARK(BM_FindAtCharBoundary)->Arg(kSingleByte)->Arg(kGbk)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanLine)->Arg(kSingleByte)->Arg(kGbk)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InternetLineRule)->Arg(kSingleByte)->Arg(kGbk)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FileLineRule)->Arg(kSingleByte)->Arg(kGbk)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
