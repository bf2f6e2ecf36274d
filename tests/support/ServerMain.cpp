// quarn-test-server: the tests' loopback HTTP server as a program of its own, for tests
// that drive another process (the command line, the window, benchmarks).
//
//   quarn-test-server [OPTION]...
//     --port N                  listen on 127.0.0.1:N (default: an ephemeral port)
//     --dir DIR                 serve the files under DIR
//     --page PATH=FILE          serve FILE's bytes at PATH
//     --text PATH=BYTES         serve BYTES at PATH
//     --status PATH=CODE        answer PATH with status CODE (its page, text or file as body)
//     --redirect PATH=URL       answer PATH with 302 and Location URL
//     --pad PATH=BYTES          after PATH's body, filler lines until it has BYTES bytes
//     --chunked PATH            send PATH's body chunked
//     --delay PATH=MS           wait MS milliseconds before answering PATH
//     --log FILE                append one line per finished request to FILE:
//                               method, target, status, body bytes sent, body bytes planned,
//                               "dropped" or "complete", User-Agent (tab-separated)
//     --exit-on-stdin-eof       stop when standard input reaches its end
//
// The first line on standard output is the port; the server runs until SIGINT or
// SIGTERM (or, with --exit-on-stdin-eof, until standard input ends).
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include <pthread.h>
#include <unistd.h>

#include "LoopbackServer.h"

namespace {

using quarntest::BodyPart;
using quarntest::LoopbackServer;
using quarntest::Response;

[[noreturn]] void Usage(const std::string& message)
{
    std::cerr << "quarn-test-server: " << message << "\n"
              << "usage: quarn-test-server [--port N] [--dir DIR] [--page PATH=FILE] [--text PATH=BYTES]\n"
              << "       [--status PATH=CODE] [--redirect PATH=URL] [--pad PATH=BYTES] [--chunked PATH]\n"
              << "       [--delay PATH=MS] [--log FILE] [--exit-on-stdin-eof]\n";
    std::exit(64);
}

std::pair<std::string, std::string> SplitAssignment(const std::string& option, const std::string& value)
{
    const std::size_t equals = value.find('=');
    if (equals == std::string::npos || equals == 0 || value[0] != '/')
        Usage(option + " wants PATH=VALUE with PATH starting with '/'");
    return {value.substr(0, equals), value.substr(equals + 1)};
}

unsigned long long ParseNumber(const std::string& option, const std::string& text)
{
    char* end = nullptr;
    const unsigned long long n = std::strtoull(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0')
        Usage(option + ": not a number: " + text);
    return n;
}

std::string ReadWholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        Usage("cannot read " + path);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void LogEnded(const LoopbackServer& server, std::size_t& nLogged, std::ofstream& log)
{
    const auto records = server.Requests();
    // Records are logged in order, each once it has ended.
    while (nLogged < records.size() && records[nLogged].bEnded) {
        const auto& record = records[nLogged++];
        if (log.is_open()) {
            log << record.method << '\t' << record.target << '\t' << record.status << '\t' << record.nBodyBytesSent
                << '\t' << record.nBodyBytesPlanned << '\t' << (record.bClientDropped ? "dropped" : "complete") << '\t'
                << record.Header("User-Agent") << '\n';
            log.flush();
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    unsigned long long nPort = 0;
    std::string directory;
    std::string logPath;
    bool bExitOnStdinEof = false;
    std::map<std::string, Response> pages;
    std::map<std::string, unsigned long long> padTo;
    std::set<std::string> withContent; // pages whose body an option gave

    const auto page = [&](const std::string& path) -> Response& {
        auto it = pages.find(path);
        if (it == pages.end())
            it = pages.emplace(path, Response::Text({})).first;
        return it->second;
    };

    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--exit-on-stdin-eof") {
            bExitOnStdinEof = true;
            continue;
        }
        if (option == "--help") {
            std::cout << "quarn-test-server: a scripted HTTP server on 127.0.0.1 for tests; see the source's header.\n";
            return 0;
        }
        if (i + 1 >= argc)
            Usage("missing value after " + option);
        const std::string value = argv[++i];
        if (option == "--port") {
            nPort = ParseNumber(option, value);
            if (nPort > 65535)
                Usage("port out of range");
        } else if (option == "--dir") {
            directory = value;
        } else if (option == "--log") {
            logPath = value;
        } else if (option == "--chunked") {
            page(value).bChunked = true;
        } else if (option == "--page" || option == "--text") {
            const auto [path, argument] = SplitAssignment(option, value);
            page(path).body = {BodyPart{option == "--page" ? ReadWholeFile(argument) : argument}};
            withContent.insert(path);
        } else if (option == "--status") {
            const auto [path, argument] = SplitAssignment(option, value);
            page(path).status = static_cast<int>(ParseNumber(option, argument));
        } else if (option == "--redirect") {
            const auto [path, argument] = SplitAssignment(option, value);
            page(path) = Response::Redirect(argument);
            withContent.insert(path);
        } else if (option == "--pad") {
            const auto [path, argument] = SplitAssignment(option, value);
            padTo[path] = ParseNumber(option, argument);
        } else if (option == "--delay") {
            const auto [path, argument] = SplitAssignment(option, value);
            page(path).headDelay = quarntest::Milliseconds(ParseNumber(option, argument));
        } else {
            Usage("unknown option " + option);
        }
    }

    // Options that only modify a page apply to the directory's file of that path.
    for (auto& [path, response] : pages) {
        if (withContent.count(path) != 0 || directory.empty())
            continue;
        const std::filesystem::path file = std::filesystem::path(directory) / std::filesystem::path(path).relative_path();
        if (std::filesystem::is_regular_file(file))
            response.body = {BodyPart::File(file)};
    }

    for (const auto& [path, nTotal] : padTo) {
        Response& response = page(path);
        const std::uint64_t nHave = response.BodyLength();
        if (nTotal > nHave) {
            const std::string line(63, 'x');
            const std::uint64_t nMissing = nTotal - nHave;
            response.body.push_back(BodyPart{line + "\n", nMissing / 64});
            if (nMissing % 64 != 0)
                response.body.push_back(BodyPart{std::string(nMissing % 64, '\n')});
        }
    }

    // Signals are taken by the main thread alone, so block them before any thread starts.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    std::ofstream log;
    if (!logPath.empty()) {
        log.open(logPath, std::ios::app);
        if (!log)
            Usage("cannot open log " + logPath);
    }

    LoopbackServer server(static_cast<std::uint16_t>(nPort));
    if (!directory.empty())
        server.ServeDirectory(directory);
    for (auto& [path, response] : pages)
        server.SetPage(path, response);
    std::cout << server.Port() << std::endl;

    if (bExitOnStdinEof) {
        std::thread([] {
            char buffer[256];
            while (::read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
            }
            ::kill(::getpid(), SIGTERM);
        }).detach();
    }

    std::size_t nLogged = 0;
    const timespec tick{0, 50'000'000};
    for (;;) {
        const int signal = sigtimedwait(&stopSignals, nullptr, &tick);
        LogEnded(server, nLogged, log);
        if (signal > 0)
            break;
    }
    return 0;
}
