// quarn-resolve: resolves track page URLs into media links from the command line.
#include <cstdio>
#include <iostream>
#include <memory>

#include "JsonFormatter.h"
#include "OrderedJobRunner.h"
#include "PlainFormatter.h"
#include "ResolveOptions.h"
#include "ResolvePage.h"
#include "UrlSource.h"
#include "framework/CodePage.h"
#include "framework/Module.h"

int main(int argc, char** argv)
{
    CResolveOptions options;
    if (const std::optional<int> nExit = ParseResolveOptions(argc, argv, options))
        return *nExit;

    if (options.m_nCodePage)
        AfxSetCodePageInForce(*options.m_nCodePage);
    // Both initialise lazily and unguarded: settle them before any worker starts.
    const UINT nCodePage = AfxGetCodePageInForce();
    AfxGetAppName();

    const CMediaLinkScanner scanner(options.m_strMediaHost.c_str(), nCodePage);
    std::unique_ptr<CResultFormatter> pFormatter;
    if (options.m_bJson)
        pFormatter = std::make_unique<CJsonFormatter>(stdout);
    else
        pFormatter = std::make_unique<CPlainFormatter>(stdout, stderr);

    bool bSomeNotFound = false;
    bool bSomeFailed = false;
    {
        COrderedJobRunner<CString, CPageResult> runner(
            options.m_nJobs, [&scanner](const CString& strUrl) { return ResolvePage(strUrl, scanner); },
            [&](CPageResult& result) {
                pFormatter->Write(result);
                bSomeNotFound |= result.m_outcome == PageOutcome::NotFound;
                bSomeFailed |= result.m_outcome == PageOutcome::Failed;
            });
        CUrlSource source(options.m_urls, std::cin);
        CString strUrl;
        while (source.GetNext(strUrl))
            runner.Submit(std::move(strUrl));
        runner.Finish();
    }

    if (bSomeFailed)
        return kExitSomeFailed;
    return bSomeNotFound ? kExitSomeMissing : kExitAllFound;
}
