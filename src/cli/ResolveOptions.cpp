#include "ResolveOptions.h"

#include <CLI/CLI.hpp>
#include <iostream>
#include <limits>
#include <string_view>

#include "link/MediaHost.h"

namespace {

// Asking for help wins over any other mistake on the same command line.
bool AsksForHelp(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--")
            break;
        if (arg == "--help" || arg == "-h")
            return true;
    }
    return false;
}

} // namespace

std::optional<int> ParseResolveOptions(int argc, char** argv, CResolveOptions& options)
{
    options.m_strMediaHost = QUARN_MEDIA_HOST;

    CLI::App app("Resolves track pages into their direct media links.", "quarn-resolve");
    app.set_version_flag("--version", "quarn-resolve " QUARN_VERSION, "Print the version and exit");
    app.set_help_flag("-h,--help", "Print this help and exit");

    app.add_option("--media-host", options.m_strMediaHost,
                   "Host name of the media server in every link (default: " QUARN_MEDIA_HOST ")")
        ->type_name("HOST");
    app.add_option("--code-page", options.m_nCodePage,
                   "Code page (1-65535) by which pages are scanned and messages written, e.g. 936 "
                   "for GBK (default: from the locale's character set)")
        ->type_name("N")
        ->check(CLI::Range(1u, 65535u).description(""));
    app.add_flag("--json", options.m_bJson,
                 "Write one JSON object per page URL and line (UTF-8): "
                 "{\"url\", \"media_url\" or null, \"error\" or null}, nothing on stderr");
    app.add_option("--jobs", options.m_nJobs, "Resolve up to N pages at once (N >= 1, default 1); output keeps the input order")
        ->type_name("N")
        ->check(CLI::Range(1u, std::numeric_limits<unsigned>::max()).description(""));
    app.add_option("URL", options.m_urls,
                   "Page URLs, passed on exactly as given. Without any, or for \"-\", page URLs are read "
                   "from standard input, one per line (a trailing CR is removed, blank lines are skipped)")
        ->type_name("");

    app.footer("Output: each media link on its own line on stdout, in input order; pages without a link\n"
               "and failures are reported on stderr as \"<url>: <message>\".\n"
               "\n"
               "Exit status: 0 every page gave a link, 1 some page had none (and none failed),\n"
               "2 some page failed, 64 usage error.");

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        if (e.get_exit_code() != 0 && AsksForHelp(argc, argv)) {
            std::cout << app.help();
            return 0;
        }
        const int nStatus = app.exit(e);
        return nStatus == 0 ? 0 : kExitUsage;
    }
    return std::nullopt;
}
