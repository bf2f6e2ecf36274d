#include "ResolveOptions.h"

#include <CLI/CLI.hpp>
#include <charconv>
#include <cmath>
#include <iostream>
#include <limits>
#include <map>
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

void AddDownloadOptions(CLI::App& app, CResolveOptions& options)
{
    CDownloadOptions& download = options.m_download;
    CLI::Option* pDownload = app.add_flag(
        "--download", options.m_bDownload,
        "After resolving each page, download its media file into the output folder: into NAME.part first, "
        "renamed to NAME once complete; an interrupted download continues where it stopped");
    app.add_option("--output-dir", download.m_strOutputDir,
                   "Folder for the downloaded files, created when missing (default: the current folder)")
        ->type_name("DIR")
        ->needs(pDownload);
    app.add_flag("--force", download.m_bForce, "Download a file again even when it is already there")->needs(pDownload);
    app.add_option("--retries", download.m_nRetries,
                   "Retry a download up to N times in a row after a time-out, a cut or refused connection, 5xx "
                   "or 429 (default 5), waiting longer each time and as long as the server asks; an attempt that "
                   "brings new bytes starts the count again")
        ->type_name("N")
        ->check(CLI::Range(0u, 1000000u).description(""))
        ->needs(pDownload);
    app.add_option("--stall-timeout", download.m_nStallSeconds,
                   "End an attempt that receives no byte for SECONDS (1-3600, default 60); it is retried like a "
                   "cut connection. A download has no limit on its total time")
        ->type_name("SECONDS")
        ->check(CLI::Range(1u, 3600u).description(""))
        ->needs(pDownload);
    app.add_option_function<std::string>(
           "--limit-rate",
           [&download](const std::string& text) { download.m_nBytesPerSecond = ParseRate(text).value_or(0); },
           "Download each file at most at RATE bytes per second; K and M multiply by 1024 and 1024*1024 (e.g. 500K)")
        ->type_name("RATE")
        ->check([](const std::string& text) {
            return ParseRate(text) ? std::string() : "not a rate (e.g. 200K, 1.5M): " + text;
        })
        ->needs(pDownload);
    const std::map<std::string, ProgressMode> modes{
        {"auto", ProgressMode::Auto}, {"bar", ProgressMode::Bar}, {"lines", ProgressMode::Lines},
        {"none", ProgressMode::None}};
    app.add_option("--progress", download.m_progress,
                   "Progress on stderr: bars (\"bar\"), one line per file about every second (\"lines\"), or "
                   "nothing (\"none\"); \"auto\" (default) draws bars on a terminal and nothing otherwise")
        ->type_name("auto|bar|lines|none")
        ->transform(CLI::CheckedTransformer(modes).description(""))
        ->needs(pDownload);
}

} // namespace

std::optional<std::uint64_t> ParseRate(const std::string& text)
{
    std::string_view number = text;
    double dMultiplier = 1;
    if (!number.empty()) {
        const char chUnit = number.back();
        if (chUnit == 'K' || chUnit == 'k')
            dMultiplier = 1024;
        else if (chUnit == 'M' || chUnit == 'm')
            dMultiplier = 1024.0 * 1024.0;
        if (dMultiplier != 1)
            number.remove_suffix(1);
    }
    if (number.empty() || number.find_first_not_of("0123456789.") != std::string_view::npos || number.front() == '.')
        return std::nullopt;
    double dValue = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), dValue);
    if (error != std::errc() || end != number.data() + number.size())
        return std::nullopt;
    const double dBytes = std::floor(dValue * dMultiplier);
    if (!(dBytes >= 1) || dBytes > 1e15)
        return std::nullopt;
    return static_cast<std::uint64_t>(dBytes);
}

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
    AddDownloadOptions(app, options);
    app.add_option("URL", options.m_urls,
                   "Page URLs, passed on exactly as given. Without any, or for \"-\", page URLs are read "
                   "from standard input, one per line (a trailing CR is removed, blank lines are skipped)")
        ->type_name("");

    app.footer("Output: each media link on its own line on stdout, in input order; pages without a link\n"
               "and failures are reported on stderr as \"<url>: <message>\", a download that failed or\n"
               "was skipped as \"<url>: <file>: <message>\". With --json and --download each object also\n"
               "has \"file\" (path or null), \"bytes\", \"resumed\" and \"download_error\" (like \"error\").\n"
               "\n"
               "Exit status: 0 every page gave a link (and, with --download, its file is there),\n"
               "1 some page had none (and none failed), 2 some page or download failed, 64 usage\n"
               "error, 130 stopped by Ctrl+C or SIGTERM (part files are kept for the next run).");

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
