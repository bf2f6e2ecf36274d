/*
 * Turns argv into a CResolveOptions, or into an exit status when the run is to end at once.
 * Options are registered on one CLI::App, and those registrations feed the help text, the table
 * for the syntax check and the parse itself, so all of them must be in place before the arguments
 * are looked at. Help is looked for first, then the syntax is checked, then CLI11 parses and fills
 * the fields. Value checks share one CProblems, whose first message becomes the usage error. Rules
 * between options are checked last, once all values are known.
 */
#include "ResolveOptions.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <iostream>
#include <limits>
#include <map>
#include <string_view>

#include "CommandLineSyntax.h"
#include "HelpText.h"
#include "RequestOptions.h"
#include "framework/CodePage.h"
#include "framework/Console.h"
#include "framework/Language.h"
#include "link/MediaHost.h"

namespace {

constexpr int kColumnsWithoutTerminal = 80;

// Asking for help wins over any other mistake on the same command line.
bool AsksForHelp(const std::vector<std::string>& args)
{
    for (const std::string& arg : args) {
        // What follows "--" is a plain argument, so "-- --help" does not ask for help.
        if (arg == "--")
            break;
        if (arg == "--help" || arg == "-h")
            return true;
    }
    return false;
}

std::string Tr(std::string_view source)
{
    return std::string(AfxTranslate(source));
}

// Our own checks: their message, in the run's language, is kept for the usage error,
// since CLI11 words its own in English.
class CProblems {
public:
    std::function<std::string(std::string&)> Check(std::function<std::string(const std::string&)> problem)
    {
        // The closure keeps a pointer to this object, which must therefore live until parsing is
        // over. The problem is both recorded here and returned: a non-empty return makes CLI11
        // throw, and the catch in ParseResolveOptions then reads the recorded text.
        return [this, problem](std::string& value) {
            std::string strProblem = problem(value);
            if (!strProblem.empty() && m_strFirst.empty())
                m_strFirst = strProblem;
            return strProblem;
        };
    }
    const std::string& First() const { return m_strFirst; }
    void Add(std::string strProblem)
    {
        // Later problems are dropped, so a general message can be added as a fallback without
        // hiding a more exact one.
        if (m_strFirst.empty())
            m_strFirst = std::move(strProblem);
    }

private:
    std::string m_strFirst;
};

std::optional<unsigned long long> ParseWhole(const std::string& text)
{
    unsigned long long n = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
    // The whole text must be digits: "12x" stops before its end, "-1" and "" do not start as an
    // unsigned number, and a value beyond 64 bits sets error. All of them give nullopt.
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return n;
}

// Both bounds are inclusive. nHigh is enforced even with bNoUpperBound, which only changes the
// wording: with 1 as the low bound and the largest unsigned as the high one, "0" and "abc" are
// told only about the 1, while a number too large for the field is told the full range.
CLI::Validator WholeNumber(CProblems& problems, const std::string& strName, unsigned long long nLow,
                           unsigned long long nHigh, bool bNoUpperBound = false)
{
    return CLI::Validator(problems.Check([=](const std::string& text) {
                              const std::optional<unsigned long long> n = ParseWhole(text);
                              if (n && *n >= nLow && *n <= nHigh)
                                  return std::string();
                              if (bNoUpperBound && !(n && *n > nHigh))
                                  return AfxFormatText("%1 的值必须是不小于 %2 的整数，而不是“%3”。",
                                                       {strName, std::to_string(nLow), text});
                              return AfxFormatText("%1 的值必须是 %2 到 %3 之间的整数，而不是“%4”。",
                                                   {strName, std::to_string(nLow), std::to_string(nHigh), text});
                          }),
                          "");
}

// Options that mean nothing without --download. HelpText adds a note to their descriptions and
// ParseResolveOptions refuses them when --download is absent, so an option added here gets both.
// The pointers belong to the CLI::App and are good only while it lives.
struct CDownloadOnly {
    std::vector<CLI::Option*> options;
};

void AddDownloadOptions(CLI::App& app, CResolveOptions& options, CProblems& problems, CDownloadOnly& downloadOnly)
{
    // This refers into the caller's object, so the callbacks below, which capture it by reference,
    // still work when the parse runs them after this function has returned.
    CDownloadOptions& download = options.m_download;
    app.add_flag("--download", options.m_bDownload,
                 Tr("解析每个网页后，把其媒体文件下载到输出文件夹：先写入 NAME.part，完整后改名为 NAME；"
                    "中断的下载下次从停下的地方继续"));
    downloadOnly.options.push_back(
        app.add_option("--output-dir", download.m_strOutputDir,
                       Tr("存放下载文件的文件夹，不存在时创建（默认：当前文件夹）"))
            ->type_name("DIR"));
    downloadOnly.options.push_back(app.add_flag("--force", download.m_bForce, Tr("文件已存在时也重新下载")));
    downloadOnly.options.push_back(
        app.add_option("--retries", download.m_nRetries,
                       Tr("超时、连接中断或被拒绝、5xx 或 429 之后连续最多重试 N 次（默认 5），"
                          "每次等得更久，服务器要求更久时按其要求；带来新字节的尝试使计数重新开始"))
            ->type_name("N")
            ->check(WholeNumber(problems, "--retries", 0, 1000000)));
    downloadOnly.options.push_back(
        app.add_option("--stall-timeout", download.m_nStallSeconds,
                       Tr("一次尝试 SECONDS 秒（1-3600，默认 60）收不到任何字节即结束，并像连接中断一样重试；"
                          "下载的总时间不受限制"))
            ->type_name("SECONDS")
            ->check(WholeNumber(problems, "--stall-timeout", 1, 3600)));
    downloadOnly.options.push_back(
        app.add_option("--connections", download.m_nConnections,
                       Tr("服务器允许按范围请求时，一个文件最多同时用 N 个连接下载（1-16，默认 1）；"
                          "加上 --jobs M 时总共最多 M*N 个连接，同一主机从不超过 16 个"))
            ->type_name("N")
            ->check(WholeNumber(problems, "--connections", 1, 16)));
    // CLI11 runs the check before the callback, so value_or(0) does not turn a bad rate into 0,
    // which would mean no limit. "500K" is stored as 512000.
    downloadOnly.options.push_back(
        app.add_option_function<std::string>(
               "--limit-rate",
               [&download](const std::string& text) { download.m_nBytesPerSecond = ParseRate(text).value_or(0); },
               Tr("每个文件的下载速度最多为每秒 RATE 字节；K 和 M 分别表示乘以 1024 和 1024*1024（例如 500K）"))
            ->type_name("RATE")
            ->check(CLI::Validator(problems.Check([](const std::string& text) {
                                       return ParseRate(text) ? std::string()
                                                              : AfxFormatText("%1 的值必须是速率，例如 200K 或 "
                                                                              "1.5M，而不是“%2”。",
                                                                              {"--limit-rate", text});
                                   }),
                                   "")));
    // Static, because the callback and the check use it without capturing it and run after this
    // function has returned. The check refuses unknown names first, so at() finds its key.
    static const std::map<std::string, ProgressMode, std::less<>> kModes{
        {"auto", ProgressMode::Auto}, {"bar", ProgressMode::Bar}, {"lines", ProgressMode::Lines},
        {"none", ProgressMode::None}};
    downloadOnly.options.push_back(
        app.add_option_function<std::string>(
               "--progress", [&download](const std::string& text) { download.m_progress = kModes.at(text); },
               Tr("在 stderr 上显示进度：进度条（bar）、每个文件大约每秒一行（lines）或什么都不显示（none）；"
                  "auto（默认）在终端上显示进度条，否则不显示"))
            ->type_name("auto|bar|lines|none")
            ->check(CLI::Validator(problems.Check([](const std::string& text) {
                                       return kModes.contains(text)
                                           ? std::string()
                                           : AfxFormatText("--progress 的值必须是 auto、bar、lines、none "
                                                           "之一，而不是“%1”。",
                                                           {text});
                                   }),
                                   "")));
}

void AddRequestOptions(CLI::App& app, CResolveOptions& options, CProblems& problems)
{
    CNetOptions& net = options.m_net;
    app.add_option_function<std::string>(
           "--cookies",
           [&net, &problems](const std::string& path) {
               // The file is loaded during the parse, and a failure is recorded, not thrown. The
               // parse may thus succeed with a problem pending, which is why the caller has to
               // look at First() afterwards as well.
               if (std::string strProblem = LoadCookieFile(path, net.pCookies); !strProblem.empty())
                   problems.Add(std::move(strProblem));
           },
           Tr("随网页和媒体文件的请求发送 FILE 中的 Cookie（Netscape 格式的 cookies.txt，浏览器的导出插件、curl、"
              "wget 都写这种格式），按 Cookie 的规则（域、路径、secure、有效期），重定向也是；文件只读不写"))
        ->type_name("FILE");
    // Kept as an ordinary header line in the list that --header also fills; there is no separate
    // field for it.
    app.add_option_function<std::string>(
           "--referer",
           [&net](const std::string& url) { net.headers.push_back("Referer: " + url); },
           Tr("网页和媒体文件的请求都发送 Referer: URL（默认：媒体文件的请求发送其网页的 URL，如同浏览器播放该网页时）"))
        ->type_name("URL")
        ->check(CLI::Validator(problems.Check(CheckRefererOption), ""));
    // The callback gets the lines of all occurrences together and appends them, so a line from
    // --referer stays. Without allow_extra_args(false) a vector option would go on taking values,
    // and in "--header 'A: 1' URL" the URL would be swallowed as a second header.
    app.add_option_function<std::vector<std::string>>(
           "--header",
           [&net](const std::vector<std::string>& lines) { net.headers.insert(net.headers.end(), lines.begin(), lines.end()); },
           Tr("在网页和媒体文件的每个请求中加上这一行标头，可重复；可以设置 User-Agent，"
              "不能设置程序自己管理的标头（Host、Range、If-Range、Accept-Encoding、Connection 等）"))
        ->type_name("\"NAME: VALUE\"")
        ->allow_extra_args(false)
        ->check(CLI::Validator(problems.Check(CheckHeaderOption), ""));
    app.add_option_function<std::string>(
           "--proxy", [&net](const std::string& url) { net.strProxy = url; },
           Tr("本次运行的所有请求都经过这个 http 代理（http://[用户:密码@]主机[:端口]），"
              "代替环境变量或系统设置中的代理；为空（\"\"）时不用代理"))
        ->type_name("URL")
        ->check(CLI::Validator(problems.Check(CheckProxyOption), ""));
}

// Gives one row for each spelling: "--jobs" with "N", "--json" with an empty value name because
// flags take no value, and "-h" and "--help" as two rows. A positional has neither short nor long
// names and so adds no row.
std::vector<COptionSyntax> OptionSyntax(const CLI::App& app)
{
    std::vector<COptionSyntax> syntax;
    for (const CLI::Option* pOption : app.get_options()) {
        const std::string strValue = pOption->get_type_size_max() == 0 ? std::string() : pOption->get_type_name();
        for (const std::string& name : pOption->get_snames())
            syntax.push_back({"-" + name, strValue});
        for (const std::string& name : pOption->get_lnames())
            syntax.push_back({"--" + name, strValue});
    }
    return syntax;
}

// Reads the registrations only, not parsed values, so it can run before the parse. Entries appear
// in the order in which CLI11 lists the options.
CHelpText HelpText(const CLI::App& app, const CDownloadOnly& downloadOnly)
{
    CHelpText help;
    help.usage = {Tr("quarn-resolve [选项] [URL ...]"), Tr("quarn-resolve --download [选项] [URL ...]")};
    help.strSummary = app.get_description();
    CHelpSection options{Tr("选项："), {}};
    CHelpSection arguments{Tr("参数："), {}};
    for (const CLI::Option* pOption : app.get_options()) {
        std::string strTerm;
        for (const std::string& name : pOption->get_snames())
            strTerm += "-" + name + ", ";
        for (const std::string& name : pOption->get_lnames())
            strTerm += "--" + name + ", ";
        std::string strDescription = pOption->get_description();
        if (std::find(downloadOnly.options.begin(), downloadOnly.options.end(), pOption) != downloadOnly.options.end())
            strDescription += AfxFormatText("；需要 %1", {"--download"});
        // Positionals must leave the loop here: their strTerm is empty, and the resize below would
        // wrap around to a huge size.
        if (pOption->get_positional()) {
            arguments.entries.push_back({pOption->get_name(true) + " ...", strDescription});
            continue;
        }
        // Each name was added with a trailing ", ", so "-h, --help, " loses its last two
        // characters. An option with a value then gets its type name, as in "--jobs N".
        strTerm.resize(strTerm.size() - 2);
        if (pOption->get_type_size_max() != 0)
            strTerm += " " + pOption->get_type_name();
        options.entries.push_back({strTerm, strDescription});
    }
    help.sections = {options, arguments};
    help.closing = {
        Tr("输出：每个媒体链接在 stdout 上占一行，按输入的顺序；没有链接的网页和失败在 stderr 上报告为"
           "“<url>: <消息>”，下载失败或跳过报告为“<url>: <文件>: <消息>”。加上 --json 和 --download 时，"
           "每个对象还有 \"file\"（路径或 null）、\"bytes\"、\"resumed\"、\"download_error\"（与 \"error\" 相同）"
           "和 \"connections\"（同时打开的最多连接数）。"),
        Tr("退出状态：0 每个网页都给出了链接（加上 --download 时其文件也已下载）；1 有网页没有链接（且没有失败）；"
           "2 有网页或下载失败；64 用法错误；130 被 Ctrl+C 或 SIGTERM 停止（部分下载的文件保留给下次运行）。")};
    return help;
}

// Text is built in UTF-8 and converted only here. main applies --code-page after parsing, so that
// option has no effect on help and usage errors.
void WriteText(std::ostream& stream, const std::string& utf8)
{
    stream << AfxFromUtf8(utf8).View() << std::flush;
}

// Returns the status so that callers can report and leave in one statement.
int UsageError(const std::string& strProblem)
{
    WriteText(std::cerr, "quarn-resolve: " + strProblem + "\n" + Tr("运行“quarn-resolve --help”查看用法。") + "\n");
    return kExitUsage;
}

} // namespace

// Splits off an optional unit letter, parses the rest as a decimal and rounds down to whole bytes:
// "1.5M" is 1.5 * 1048576 = 1572864. The check of --limit-rate and its callback both call this, so
// what is accepted and what is stored agree.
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
        // A multiplier of 1 means no unit was found, so the last character is part of the number
        // and stays.
        if (dMultiplier != 1)
            number.remove_suffix(1);
    }
    // from_chars would also take "inf", "nan", "1e5" and a minus sign, so other characters are
    // refused before it runs. A lone "K" is empty by now, "1KK" still holds a letter, and ".5"
    // fails for its leading dot.
    if (number.empty() || number.find_first_not_of("0123456789.") != std::string_view::npos || number.front() == '.')
        return std::nullopt;
    double dValue = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), dValue);
    // "1.5.2" passes the character test but stops at the second dot, so the end has to be compared
    // too.
    if (error != std::errc() || end != number.data() + number.size())
        return std::nullopt;
    const double dBytes = std::floor(dValue * dMultiplier);
    // Tested after rounding: "0.5" becomes 0 and is refused, since a stored 0 would lift the
    // limit. The upper bound keeps the value well inside what the cast to 64 bits can hold.
    if (!(dBytes >= 1) || dBytes > 1e15)
        return std::nullopt;
    return static_cast<std::uint64_t>(dBytes);
}

std::optional<int> ParseResolveOptions(int argc, char** argv, CResolveOptions& options)
{
    // The default must be set before the parse, which overwrites it only when --media-host is
    // given.
    options.m_strMediaHost = QUARN_MEDIA_HOST;

    CLI::App app(Tr("把曲目网页解析为其媒体文件的直接链接；加上 --download 时还下载这些文件。"), "quarn-resolve");
    app.set_version_flag("--version", "quarn-resolve " QUARN_VERSION, Tr("显示版本并退出"));
    app.get_help_ptr()->description(Tr("显示本帮助并退出"));
    CProblems problems;
    CDownloadOnly downloadOnly;

    app.add_option("--media-host", options.m_strMediaHost,
                   AfxFormatText("每个链接中媒体服务器的主机名（默认：%1）", {QUARN_MEDIA_HOST}))
        ->type_name("HOST");
    // The target is a std::optional that stays unset when the option is absent; main sets the code
    // page only when it has a value.
    app.add_option("--code-page", options.m_nCodePage,
                   Tr("扫描网页和输出消息所用的代码页（1-65535），例如 936 即 GBK（默认：取自区域设置的字符集）"))
        ->type_name("N")
        ->check(WholeNumber(problems, "--code-page", 1, 65535));
    app.add_flag("--json", options.m_bJson,
                 Tr("每个网页 URL 输出一行 JSON 对象（UTF-8）："
                    "{\"url\", \"media_url\" 或 null, \"error\" 或 null}，stderr 上什么都不输出"));
    app.add_option("--jobs", options.m_nJobs, Tr("同时解析最多 N 个网页（N >= 1，默认 1）；输出保持输入的顺序"))
        ->type_name("N")
        ->check(WholeNumber(problems, "--jobs", 1, std::numeric_limits<unsigned>::max(), true));
    AddRequestOptions(app, options, problems);
    AddDownloadOptions(app, options, problems, downloadOnly);
    app.add_option("URL", options.m_urls,
                   Tr("网页 URL，按原样使用。一个都没有，或者为“-”时，从标准输入读取网页 URL，每行一个"
                      "（去掉行尾的 CR，跳过空行）"))
        ->type_name("");

    // Skips the program name. With argc 0 the min keeps the start from passing the end, and the
    // list is empty.
    const std::vector<std::string> args(argv + std::min(argc, 1), argv + argc);
    if (AsksForHelp(args)) {
        const int nColumns = AfxGetOutputColumns();
        WriteText(std::cout, FormatHelp(HelpText(app, downloadOnly), nColumns > 0 ? nColumns : kColumnsWithoutTerminal));
        return 0;
    }
    // The parse below gets syntax.args, the list this check hands back, not args.
    CSyntaxCheck syntax = CheckCommandLineSyntax(OptionSyntax(app), args);
    if (!syntax.strError.empty())
        return UsageError(syntax.strError);
    // CLI11 takes the arguments last first.
    std::reverse(syntax.args.begin(), syntax.args.end());
    try {
        app.parse(syntax.args);
    } catch (const CLI::CallForVersion&) {
        // CallForVersion derives from ParseError, so its handler has to come first; otherwise
        // --version would end as a usage error with status 64.
        std::cout << "quarn-resolve " QUARN_VERSION "\n" << std::flush;
        return 0;
    } catch (const CLI::ParseError&) {
        // Takes effect only when none of our own checks recorded a message, that is, for errors
        // CLI11 found by itself.
        problems.Add(Tr("命令行有误。"));
        return UsageError(problems.First());
    }
    // A cookie file that cannot be read is found while its option is taken.
    if (!problems.First().empty())
        return UsageError(problems.First());
    if (!options.m_bDownload) {
        // Done after the parse because --download may stand anywhere on the line. count() asks
        // whether the option was given, not whether it changed anything: "--retries 5" is refused
        // too, though 5 is the default.
        for (const CLI::Option* pOption : downloadOnly.options) {
            if (pOption->count() > 0)
                return UsageError(AfxFormatText("%1 只能与 --download 一起使用。", {pOption->get_name()}));
        }
    }
    return std::nullopt;
}
