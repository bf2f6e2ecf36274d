// quarn-resolve: resolves track page URLs into media links from the command line, and
// with --download fetches the media files.
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <memory>

#include "DownloadPipeline.h"
#include "JsonFormatter.h"
#include "OrderedJobRunner.h"
#include "OutputLines.h"
#include "PlainFormatter.h"
#include "ProgressView.h"
#include "ResolveOptions.h"
#include "ResolvePage.h"
#include "StopHandling.h"
#include "UrlSource.h"
#include "framework/CodePage.h"
#include "framework/Console.h"
#include "framework/Language.h"
#include "framework/Module.h"
#include "framework/StdStreams.h"

namespace {

std::unique_ptr<CResultFormatter> MakeFormatter(const CResolveOptions& options, COutputLines& lines)
{
    if (options.m_bJson)
        return std::make_unique<CJsonFormatter>(lines);
    return std::make_unique<CPlainFormatter>(lines);
}

int ExitStatus(bool bSomeNotFound, bool bSomeFailed)
{
    if (bSomeFailed)
        return kExitSomeFailed;
    return bSomeNotFound ? kExitSomeMissing : kExitAllFound;
}

bool ReadsStandardInput(const CResolveOptions& options)
{
    return options.m_urls.empty() || std::find(options.m_urls.begin(), options.m_urls.end(), "-") != options.m_urls.end();
}

// One page at a time gains nothing from a worker thread: the pages are resolved on the
// main thread, in order, as they come.
bool ResolvesOneAtATime(const CResolveOptions& options)
{
    return options.m_nJobs <= 1 || (!ReadsStandardInput(options) && options.m_urls.size() == 1);
}

int ResolveOnly(const CResolveOptions& options, const CMediaLinkScanner& scanner, COutputLines& lines)
{
    const std::unique_ptr<CResultFormatter> pFormatter = MakeFormatter(options, lines);
    bool bSomeNotFound = false;
    bool bSomeFailed = false;
    const auto resolve = [&scanner, &options](const CString& strUrl) { return ResolvePage(strUrl, scanner, options.m_net); };
    const auto emit = [&](CPageResult& result) {
        pFormatter->Write(result);
        bSomeNotFound |= result.m_outcome == PageOutcome::NotFound;
        bSomeFailed |= result.m_outcome == PageOutcome::Failed;
    };
    CUrlSource source(options.m_urls, std::cin);
    CString strUrl;
    if (ResolvesOneAtATime(options)) {
        while (source.GetNext(strUrl)) {
            CPageResult result = resolve(strUrl);
            emit(result);
        }
    } else {
        // A wide window keeps the workers fed while the reader of the list sleeps.
        COrderedJobRunner<CString, CPageResult> runner(options.m_nJobs, resolve, emit, 4 * options.m_nJobs);
        while (source.GetNext(strUrl))
            runner.Submit(std::move(strUrl));
        runner.Finish();
    }
    return ExitStatus(bSomeNotFound, bSomeFailed);
}

int ResolveAndDownload(const CResolveOptions& options, const CMediaLinkScanner& scanner, COutputLines& lines,
                       CStopSignal& stop)
{
    CProgressView view(options.m_download.m_progress, lines);
    const std::unique_ptr<CResultFormatter> pFormatter = MakeFormatter(options, view);
    CDownloadPipeline pipeline(options, scanner, *pFormatter, view, stop);
    const CWriteBeforeForcedEnd writeResults([&pipeline] { pipeline.WriteWhatIsKnown(); });
    CUrlSource source(options.m_urls, std::cin);
    CString strUrl;
    while (!stop.IsStopRequested() && source.GetNext(strUrl))
        pipeline.Submit(std::move(strUrl));
    pipeline.Finish();
    view.Close();
    if (stop.IsStopRequested())
        return kExitInterrupted;
    return ExitStatus(pipeline.SomeNotFound(), pipeline.SomeFailed());
}

// Someone who runs the program bare at a terminal would otherwise face a silent wait.
void TellAboutTypedInput(const CResolveOptions& options)
{
    if (!ReadsStandardInput(options) || !AfxIsInputTerminal())
        return;
#ifdef _WIN32
    const std::string_view hint = "从标准输入读取网页URL，每行一个；按 Ctrl+Z 再按 Enter 结束。";
#else
    const std::string_view hint = "从标准输入读取网页URL，每行一个；按 Ctrl+D 结束。";
#endif
    std::cerr << AfxFromUtf8(AfxTranslate(hint)).View() << std::endl;
}

} // namespace

int main(int argc, char** argv)
{
    AfxUseBinaryStdStreams();
    // Settled before any thread starts, like the code page below.
    AfxGetLanguage();
    AfxTranslate("");
    CResolveOptions options;
    if (const std::optional<int> nExit = ParseResolveOptions(argc, argv, options))
        return *nExit;

    // Lives as long as the process: the thread that takes Ctrl+C holds on to it.
    static CStopSignal stop;
    if (options.m_bDownload)
        HandleStopRequests(stop); // before any thread starts

    if (options.m_nCodePage)
        AfxSetCodePageInForce(*options.m_nCodePage);
    // Both initialise lazily and unguarded: settle them before any worker starts.
    const UINT nCodePage = AfxGetCodePageInForce();
    AfxGetAppName();

    TellAboutTypedInput(options);
    const CMediaLinkScanner scanner(options.m_strMediaHost.c_str(), nCodePage);
    CStreamOutputLines lines;
    if (!options.m_bDownload)
        return ResolveOnly(options, scanner, lines);
    return ResolveAndDownload(options, scanner, lines, stop);
}
