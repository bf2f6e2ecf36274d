// quarn-test-server: the tests' loopback HTTP server as a program of its own, for tests
// that drive another process (the command line, the window, benchmarks).
//
//   quarn-test-server [OPTION]...      (--help lists the options)
//
// The first line on standard output is the port; the server runs until SIGINT or
// SIGTERM (or, with --exit-on-stdin-eof, until standard input ends). Usage errors exit 64.
#include <csignal>
#include <cstdio>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include <CLI/CLI.hpp>
#include <pthread.h>
#include <unistd.h>

#include "LoopbackServer.h"

namespace {

using quarntest::BodyPart;
using quarntest::LoopbackServer;
using quarntest::Response;

// Covers a log file that can't be opened as well as a bad command line. CLI11's own error codes
// never reach the shell, since ParseOptions maps them all to this one.
constexpr int kExitUsage = 64;

// CLI11 writes the plain options straight into these fields, while ApplyPathOption fills the maps.
// slowConnection and busyLimit hold raw text until ParseConnectionRules turns them into rules.
struct ServerOptions {
    unsigned nPort = 0;
    std::string directory;
    std::string logPath;
    std::string requestLogPath;
    bool bExitOnStdinEof = false;
    bool bRanges = false;
    bool bEchoMissing = false;
    bool bIgnoreRange = false;
    std::string slowConnection; // N[:FACTOR]
    std::string busyLimit;      // N[:STATUS|reset]
    quarntest::ConnectionRules rules;
    std::map<std::string, std::uint64_t> cutFirst;         // path -> body bytes of its first answer
    std::map<std::string, std::uint64_t> unavailableFirst; // path -> answers that are 503
    std::map<std::string, std::pair<std::uint64_t, std::string>> versionAfter; // path -> (requests, file)
    std::map<std::string, Response> pages;
    // Total body length wanted per path. It is kept aside because the body it adds to is known
    // only once every option has been applied.
    std::map<std::string, std::uint64_t> padTo;
    // Keeps ServeDirectoryFilesOfModifiedPages from putting a directory file in place of a body
    // that was given explicitly.
    std::set<std::string> withContent; // pages whose body an option gave

    // The first mention of a path makes a 200 page with an empty body, so options may come in any
    // order. The reference stays valid when further pages are added, as std::map doesn't move its
    // elements.
    Response& Page(const std::string& path)
    {
        auto it = pages.find(path);
        if (it == pages.end())
            it = pages.emplace(path, Response::Text({})).first;
        return it->second;
    }
};

// Splits at the first '=', so the value may hold more of them: "/a=sid=1" gives "/a" and "sid=1".
// The path itself can't contain one. An empty value is accepted.
std::pair<std::string, std::string> SplitAssignment(const std::string& option, const std::string& value)
{
    const std::size_t equals = value.find('=');
    // An empty value has no '=', so the first test ends the condition before value[0] is read.
    if (equals == std::string::npos || equals == 0 || value[0] != '/')
        throw CLI::ValidationError(option, "wants PATH=VALUE with PATH starting with '/'");
    return {value.substr(0, equals), value.substr(equals + 1)};
}

// Throws a ValidationError, which is a CLI::ParseError, so ParseOptions reports it like any other
// usage error.
std::uint64_t ParseNumber(const std::string& option, const std::string& text)
{
    std::uint64_t n = 0;
    if (text.empty() || !CLI::detail::lexical_cast(text, n))
        throw CLI::ValidationError(option, "not a number: " + text);
    return n;
}

// Runs while options are being parsed, so a missing file is a usage error before the server
// starts, and later changes to the file don't show in the answers.
std::string ReadWholeFile(const std::string& option, const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw CLI::ValidationError(option, "cannot read " + path);
    std::ostringstream bytes;
    // An empty file inserts nothing and sets failbit on bytes, but str() still returns the empty
    // string, so it counts as a valid empty body.
    bytes << in.rdbuf();
    return bytes.str();
}

// One occurrence of an option about a path, in command-line order: a later one about
// the same path builds on (or replaces) what the earlier ones set.
void ApplyPathOption(const std::string& option, const std::string& value, ServerOptions& options)
{
    // These two take a bare path without '=', which SplitAssignment would reject, so they are
    // handled before it.
    if (option == "--chunked" || option == "--cut") {
        (option == "--chunked" ? options.Page(value).bChunked : options.Page(value).bCut) = true;
        return;
    }
    const auto [path, argument] = SplitAssignment(option, value);
    if (option == "--page" || option == "--text") {
        // Replaces only the body: a status, delay or cookie set earlier for the path stays.
        options.Page(path).body = {BodyPart{option == "--page" ? ReadWholeFile(option, argument) : argument}};
        options.withContent.insert(path);
    } else if (option == "--status") {
        options.Page(path).status = static_cast<int>(ParseNumber(option, argument));
    } else if (option == "--redirect") {
        // Replaces the whole response. "--delay /a=50 --redirect /a=/b" loses the delay, while the
        // opposite order keeps it.
        options.Page(path) = Response::Redirect(argument);
        options.withContent.insert(path);
    } else if (option == "--pad") {
        // Only noted here; PadPages adds the filler after the bodies are settled.
        options.padTo[path] = ParseNumber(option, argument);
    } else if (option == "--delay") {
        options.Page(path).headDelay = quarntest::Milliseconds(ParseNumber(option, argument));
    } else if (option == "--cut-first") {
        options.cutFirst[path] = ParseNumber(option, argument);
    } else if (option == "--unavailable-first") {
        options.unavailableFirst[path] = ParseNumber(option, argument);
    } else if (option == "--version-after") {
        // The first colon ends the count, so FILE may contain colons itself: "/f=2:v2.bin" gives 2
        // and "v2.bin".
        const std::size_t colon = argument.find(':');
        if (colon == std::string::npos || colon + 1 == argument.size())
            throw CLI::ValidationError(option, "wants PATH=N:FILE");
        const std::string file = argument.substr(colon + 1);
        if (!std::filesystem::is_regular_file(file))
            throw CLI::ValidationError(option, "cannot read " + file);
        options.versionAfter[path] = {ParseNumber(option, argument.substr(0, colon)), file};
    } else if (option == "--raw") {
        options.Page(path).raw = ReadWholeFile(option, argument);
        options.withContent.insert(path);
    } else if (option == "--cookie") {
        options.Page(path).cookieGate = argument;
    } else if (option == "--demand") {
        // Nothing is trimmed: "X-A: b" demands a part that begins with a space. An empty PART is
        // accepted, an empty NAME is not.
        const std::size_t colon = argument.find(':');
        if (colon == std::string::npos || colon == 0)
            throw CLI::ValidationError(option, "wants PATH=NAME:PART");
        options.Page(path).demands.emplace_back(argument.substr(0, colon), argument.substr(colon + 1));
    } else if (option == "--echo") {
        options.Page(path).echo = argument;
        options.withContent.insert(path);
    }
}

// "N" or "N:REST": the number and what follows the colon (fallback when there is none).
std::pair<std::uint64_t, std::string> SplitCount(const std::string& option, const std::string& value,
                                                 const std::string& fallback)
{
    // "3:20" gives 3 and "20", "3" gives 3 and the fallback, and "3:" is an error. Without a
    // colon, substr(0, npos) takes the whole value as the number.
    const std::size_t colon = value.find(':');
    const std::uint64_t n = ParseNumber(option, value.substr(0, colon));
    if (colon == std::string::npos)
        return {n, fallback};
    if (colon + 1 == value.size())
        throw CLI::ValidationError(option, "nothing after ':' in " + value);
    return {n, value.substr(colon + 1)};
}

// Called after the path options but inside the same try block, so its errors end in the usage
// status too. An option not given leaves the defaults of ConnectionRules in place.
void ParseConnectionRules(ServerOptions& options)
{
    quarntest::ConnectionRules& rules = options.rules;
    if (!options.slowConnection.empty()) {
        // "2:4" slows the second accepted connection to a quarter of the connection rate.
        const auto [n, factor] = SplitCount("--slow-connection", options.slowConnection, "10");
        rules.nSlowConnection = n;
        rules.nSlowFactor = ParseNumber("--slow-connection", factor);
        // In ConnectionRules a slow connection of 0 names none, so it is refused here instead of
        // quietly switching the option off.
        if (n == 0 || rules.nSlowFactor == 0)
            throw CLI::ValidationError("--slow-connection", "wants N and FACTOR of at least 1");
    }
    if (!options.busyLimit.empty()) {
        const auto [n, status] = SplitCount("--busy-limit", options.busyLimit, "503");
        rules.nBusyLimit = n;
        // "4:reset" becomes status 0, which ConnectionRules takes as a reset. "4:0" yields the
        // same number but fails the check below, so the word is the one way to ask for a reset.
        rules.busyStatus = status == "reset" ? 0 : static_cast<int>(ParseNumber("--busy-limit", status));
        if (n == 0 || (status != "reset" && (rules.busyStatus < 400 || rules.busyStatus > 599)))
            throw CLI::ValidationError("--busy-limit", "wants N of at least 1 and a 4xx or 5xx STATUS, or reset");
    }
}

// The options, or the exit status when the command line asks for none of the serving.
std::optional<int> ParseOptions(int argc, char** argv, ServerOptions& options)
{
    CLI::App app("A scripted HTTP server on 127.0.0.1 for tests; prints its port, then serves until "
                 "SIGINT or SIGTERM.",
                 "quarn-test-server");
    // The range check keeps main's cast to a 16-bit port from losing bits. The empty description
    // leaves the range out of the help text.
    app.add_option("--port", options.nPort, "Listen on 127.0.0.1:N (default: an ephemeral port)")
        ->type_name("N")
        ->check(CLI::Range(0u, 65535u).description(""));
    app.add_option("--dir", options.directory, "Serve the files under DIR")->type_name("DIR");
    app.add_option("--log", options.logPath,
                   "Append one line per finished request to FILE, tab-separated: method, target, status "
                   "(0: reset), body bytes sent, body bytes planned, \"dropped\" or \"complete\", User-Agent, "
                   "Range asked (\"-\": none), connection number (1-based, as accepted)")
        ->type_name("FILE");
    app.add_option("--request-log", options.requestLogPath,
                   "Append one JSON object per finished request to FILE: {\"method\", \"target\" (as received, "
                   "absolute when sent to a proxy), \"headers\": [[NAME, VALUE], ...]}")
        ->type_name("FILE");
    app.add_flag("--exit-on-stdin-eof", options.bExitOnStdinEof, "Stop when standard input reaches its end");
    app.add_flag("--ranges", options.bRanges,
                 "Files under DIR honour Range and If-Range, with an ETag from their size and time");
    app.add_flag("--ignore-range", options.bIgnoreRange,
                 "Ranged files answer every request with 200 and all of the file, still saying Accept-Ranges");
    app.add_option("--connection-rate", options.rules.nBytesPerSecond,
                   "Each connection sends its body at most BYTES per second, in even slices")
        ->type_name("BYTES");
    app.add_option("--slow-connection", options.slowConnection,
                   "The N-th connection accepted (1-based) sends at the connection rate / FACTOR (default 10)")
        ->type_name("N[:FACTOR]");
    app.add_option("--busy-limit", options.busyLimit,
                   "A request arriving while N others are being answered gets STATUS (default 503) with "
                   "Retry-After: 1, or with \"reset\" its connection is reset")
        ->type_name("N[:STATUS]");
    app.add_flag("--echo-missing", options.bEchoMissing,
                 "Answer a path that no option or file serves with 200 and the request target as the body");
    // The names must match the strings compared in ApplyPathOption. A name added here without a
    // branch there would parse and then have no effect.
    const std::pair<const char*, const char*> pathOptions[] = {
        {"--page", "PATH=FILE: serve FILE's bytes at PATH"},
        {"--text", "PATH=BYTES: serve BYTES at PATH"},
        {"--status", "PATH=CODE: answer PATH with status CODE (its page, text or file as body)"},
        {"--redirect", "PATH=URL: answer PATH with 302 and Location URL"},
        {"--pad", "PATH=BYTES: after PATH's body, filler lines until it has BYTES bytes"},
        {"--chunked", "PATH: send PATH's body chunked"},
        {"--cut", "PATH: promise more body than PATH has, send what it has, then drop the connection"},
        {"--raw", "PATH=FILE: answer PATH with FILE's bytes as they are (no status line or headers of ours), then close"},
        {"--cookie", "PATH=NAME=VALUE: answer PATH with a 302 to itself that sets the cookie, until a request carries it"},
        {"--demand", "PATH=NAME:PART: answer PATH with 403 unless the request has a header NAME whose value holds PART "
                     "(repeatable: every demand must be met)"},
        {"--echo", "PATH=TEMPLATE: answer PATH with TEMPLATE, each {NAME} in it replaced by the request's header NAME "
                   "and {target} by the request target as received"},
        {"--delay", "PATH=MS: wait MS milliseconds before answering PATH"},
        {"--cut-first", "PATH=BYTES: the first answer for the file at PATH drops the connection after BYTES "
                        "body bytes"},
        {"--unavailable-first", "PATH=N: the first N requests for the file at PATH get 503 with Retry-After: 0"},
        {"--version-after", "PATH=N:FILE: after N requests for the file at PATH, it serves FILE's bytes with an "
                            "ETag and Last-Modified of their own"},
    };
    // The app owns its options and keeps them at fixed addresses, so the pointers can serve as
    // keys while it lives.
    std::set<const CLI::Option*> pathOptionSet;
    for (const auto& [name, description] : pathOptions) {
        // One value per occurrence, with all occurrences kept. The pairing of occurrences with
        // values below depends on both.
        pathOptionSet.insert(
            app.add_option(name, description)->expected(1)->multi_option_policy(CLI::MultiOptionPolicy::TakeAll));
    }

    try {
        app.parse(argc, argv);
        // parse_order() names an option again for each occurrence, while results() holds all of
        // its values. With "--text /a=x --status /a=404 --text /b=y", the counter for --text picks
        // value 0 on the first visit and value 1 on the second, with --status applied in between.
        std::map<const CLI::Option*, std::size_t> used; // occurrences taken so far, per option
        for (const CLI::Option* pOption : app.parse_order()) {
            // The remaining options were already stored in their bound fields by parse().
            if (pathOptionSet.count(pOption) != 0)
                ApplyPathOption(pOption->get_name(), pOption->results().at(used[pOption]++), options);
        }
        ParseConnectionRules(options);
    } catch (const CLI::ParseError& e) {
        // exit() prints the help or the error message and returns 0 for --help, so help ends with
        // success and every real error with kExitUsage.
        const int nStatus = app.exit(e);
        return nStatus == 0 ? 0 : kExitUsage;
    }
    // No value means that main should go on and serve; a status of 0 would end the program.
    return std::nullopt;
}

// Options that only modify a page apply to the directory's file of that path.
void ServeDirectoryFilesOfModifiedPages(ServerOptions& options)
{
    if (options.directory.empty())
        return;
    for (auto& [path, response] : options.pages) {
        if (options.withContent.count(path) != 0)
            continue;
        // relative_path() drops the leading '/'. Joined as it stands, an absolute path would
        // replace the directory: "/sub/a.txt" under "/srv" must become "/srv/sub/a.txt".
        const std::filesystem::path file =
            std::filesystem::path(options.directory) / std::filesystem::path(path).relative_path();
        // Without such a file the page keeps its empty body, so a status can be set for a path
        // that doesn't exist in the directory.
        if (std::filesystem::is_regular_file(file))
            response.body = {BodyPart::File(file)};
    }
}

// Filler lines of 64 bytes, then newlines, up to each padded page's length.
void PadPages(ServerOptions& options)
{
    constexpr std::uint64_t kLineLength = 64;
    for (const auto& [path, nTotal] : options.padTo) {
        Response& response = options.Page(path);
        const std::uint64_t nHave = response.BodyLength();
        // A body that is already long enough is left alone, never shortened.
        if (nTotal <= nHave)
            continue;
        // With 100 bytes present and 300 wanted, 200 are missing: 3 lines make 192 and 8 newlines
        // fill the rest.
        const std::uint64_t nMissing = nTotal - nHave;
        // One line with a repeat count, so even a huge page takes only 64 bytes of filler in
        // memory.
        response.body.push_back(BodyPart{std::string(kLineLength - 1, 'x') + "\n", nMissing / kLineLength});
        if (nMissing % kLineLength != 0)
            response.body.push_back(BodyPart{std::string(nMissing % kLineLength, '\n')});
    }
}

// The files whose first answers go wrong on purpose, for tests of downloads.
void AddFileMishaps(LoopbackServer& server, const ServerOptions& options)
{
    // The handlers keep a reference to the server that holds them and their own copies of the
    // option values. The copies are named captures because C++17 lambdas can't capture structured
    // bindings directly.
    for (const auto& [path, nKeep] : options.cutFirst) {
        server.SetHandler(path, [&server, nKeep = nKeep](const quarntest::RequestRecord& request, std::size_t nEarlier) {
            Response response = server.DirectoryAnswer(request);
            // Only the first request for the path is cut, so a client that retries or resumes gets
            // the directory's full answer.
            if (nEarlier == 0)
                response.CutAfter(nKeep);
            return response;
        });
    }
    for (const auto& [path, nFailing] : options.unavailableFirst) {
        server.SetHandler(path, [&server, nFailing = nFailing](const quarntest::RequestRecord& request,
                                                               std::size_t nEarlier) {
            // With N = 2 the requests that have 0 and 1 earlier ones get the 503, and the third
            // gets the file. Header() returns a reference, but the lambda returns a Response by
            // value, so the temporary is copied in time.
            if (nEarlier < nFailing)
                return Response::Text("busy\n", 503).Header("Retry-After", "0");
            return server.DirectoryAnswer(request);
        });
    }
    for (const auto& [path, version] : options.versionAfter) {
        server.SetHandler(path, [&server, version = version](const quarntest::RequestRecord& request,
                                                             std::size_t nEarlier) {
            // With N = 1 the first request sees the directory's file and the second already sees
            // the replacement.
            if (nEarlier < version.first)
                return server.DirectoryAnswer(request);
            // The non-empty version gives the replacement validators of its own, so a client
            // resuming with If-Range can tell that the file changed.
            return server.FileAnswer(request, version.second, "v2-");
        });
    }
}

// Signals are taken by the main thread alone, so they are blocked before any thread starts.
sigset_t BlockStopSignals()
{
    // New threads inherit the signal mask, so this must run before the LoopbackServer is built. A
    // blocked signal stays pending until ServeUntilStopped collects it with the returned set.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // Writing to a pipe or socket whose reader has gone then fails with an error instead of
    // killing the process.
    std::signal(SIGPIPE, SIG_IGN);
    return stopSignals;
}

// Turns the end of input into a SIGTERM, so there is a single way to stop. It needs the signals
// blocked first, or the SIGTERM would kill the process at once.
void StopAtStdinEof()
{
    // Detached because read() may block for as long as the process lives, and a join would hold up
    // the exit. The thread uses nothing from main's stack.
    std::thread([] {
        char buffer[256];
        // Input is read and thrown away. A read error ends the loop just as the end of input does.
        while (::read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
        }
        ::kill(::getpid(), SIGTERM);
    }).detach();
}

// A string as JSON, its bytes above 0x7F as the characters of the same numbers.
std::string JsonString(const std::string& text)
{
    std::string out = "\"";
    for (const char ch : text) {
        const auto byte = static_cast<unsigned char>(ch);
        if (ch == '"' || ch == '\\') {
            out += '\\';
            out += ch;
        } else if (byte < 0x20 || byte >= 0x7F) {
            // An escape takes six characters and the terminating null.
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            out += escaped;
        } else {
            out += ch;
        }
    }
    return out + "\"";
}

// Line breaks inside strings are escaped, so each object stays on one line. Headers are written as
// pairs in a list, which keeps their order and any repeated names.
void LogRequest(const quarntest::RequestRecord& record, std::ofstream& log)
{
    log << "{\"method\": " << JsonString(record.method) << ", \"target\": " << JsonString(record.target)
        << ", \"headers\": [";
    for (std::size_t i = 0; i < record.headers.size(); ++i) {
        log << (i == 0 ? "" : ", ") << "[" << JsonString(record.headers[i].first) << ", "
            << JsonString(record.headers[i].second) << "]";
    }
    log << "]}\n";
    // Flushed per record so that another process can read it while the server still runs.
    log.flush();
}

// nLogged is the index of the first record not yet logged and carries over between calls. It
// advances even when neither log is open.
void LogEnded(const LoopbackServer& server, std::size_t& nLogged, std::ofstream& log, std::ofstream& requestLog)
{
    // A snapshot, so writing the logs doesn't touch the server's own list. If records 0 and 2 have
    // ended but 1 has not, only 0 is logged now, and 2 waits for 1.
    const auto records = server.Requests();
    // Records are logged in order, each once it has ended.
    while (nLogged < records.size() && records[nLogged].bEnded) {
        const auto& record = records[nLogged++];
        if (requestLog.is_open())
            LogRequest(record, requestLog);
        if (log.is_open()) {
            // The columns must stay in the order that the help of --log promises. A missing Range
            // is written as "-", while a missing User-Agent leaves its column empty.
            log << record.method << '\t' << record.target << '\t' << record.status << '\t' << record.nBodyBytesSent
                << '\t' << record.nBodyBytesPlanned << '\t' << (record.bClientDropped ? "dropped" : "complete") << '\t'
                << record.Header("User-Agent") << '\t'
                << (record.Header("Range").empty() ? "-" : record.Header("Range")) << '\t' << record.nConnection
                << '\n';
            log.flush();
        }
    }
}

// Logs ended requests as they end, until a stop signal arrives.
void ServeUntilStopped(const LoopbackServer& server, const sigset_t& stopSignals, std::ofstream& log,
                       std::ofstream& requestLog)
{
    std::size_t nLogged = 0;
    // 50 milliseconds, the longest pause between two looks at the records.
    const timespec tick{0, 50'000'000};
    for (;;) {
        // Serves as both the pause and the wait for a signal: it returns the signal's number, or
        // -1 when the tick runs out.
        const int signal = sigtimedwait(&stopSignals, nullptr, &tick);
        // Done before the signal is acted on, so requests that ended during the last tick still
        // reach the logs.
        LogEnded(server, nLogged, log, requestLog);
        if (signal > 0)
            return;
    }
}

} // namespace

int main(int argc, char** argv)
{
    ServerOptions options;
    if (const std::optional<int> nExit = ParseOptions(argc, argv, options))
        return *nExit;
    // Must come before PadPages: it replaces bodies, and would throw away filler already added.
    ServeDirectoryFilesOfModifiedPages(options);
    PadPages(options);

    // Has to precede the server's constructor, which starts threads.
    const sigset_t stopSignals = BlockStopSignals();
    std::ofstream log;
    if (!options.logPath.empty()) {
        // Appends, so the lines of earlier runs stay.
        log.open(options.logPath, std::ios::app);
        if (!log) {
            std::cerr << "quarn-test-server: cannot open log " << options.logPath << "\n";
            return kExitUsage;
        }
    }

    std::ofstream requestLog;
    if (!options.requestLogPath.empty()) {
        requestLog.open(options.requestLogPath, std::ios::app);
        if (!requestLog) {
            std::cerr << "quarn-test-server: cannot open log " << options.requestLogPath << "\n";
            return kExitUsage;
        }
    }

    // Starts accepting at once. Declared after the options and logs, it is destroyed before them.
    LoopbackServer server(static_cast<std::uint16_t>(options.nPort));
    if (!options.directory.empty())
        server.ServeDirectory(options.directory);
    server.ServeRanges(options.bRanges);
    server.IgnoreRanges(options.bIgnoreRange);
    server.SetConnectionRules(options.rules);
    AddFileMishaps(server, options);
    // Unknown paths then get 200 with their own target as the body in place of a 404.
    if (options.bEchoMissing)
        server.SetFallback(
            [](const quarntest::RequestRecord& request, std::size_t) { return Response::Text(request.target); });
    for (auto& [path, response] : options.pages)
        server.SetPage(path, response);
    // Printed only after pages, handlers and rules are set, so a client that waits for this line
    // finds everything in place. endl flushes, without which a parent reading through a pipe could
    // wait forever.
    std::cout << server.Port() << std::endl;

    if (options.bExitOnStdinEof)
        StopAtStdinEof();
    // Returns only on a stop signal; the server's destructor then drops open connections and joins
    // its threads.
    ServeUntilStopped(server, stopSignals, log, requestLog);
    return 0;
}
