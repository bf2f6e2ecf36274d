/*
 * Turns the text strace writes into a list of calls that tests can search by name, path, byte
 * range and order. Calls stand in the order they began, and their positions are trace line numbers
 * counted from 0. A call that strace splits over two lines is held by pid until its second half
 * arrives. Only when a result has been read are the arguments decoded into paths and numbers,
 * which the flush checks then rely on; a call without a readable result stays listed undecoded.
 */
#include "FileCallTrace.h"

#include <algorithm>
#include <map>
#include <string_view>

namespace quarntest {
namespace {

constexpr std::string_view kUnfinished = " <unfinished ...>";

// "7</dir/x.mp4.part>, ..." -> "/dir/x.mp4.part"
std::string DescriptorPath(std::string_view args)
{
    const std::size_t nOpen = args.find('<');
    // ">," is tried first so that a '>' inside the path doesn't end it. A call with the descriptor
    // as its only argument, such as fsync, has no comma and falls back to the first '>'.
    const std::size_t nClose = args.find(">,") != std::string_view::npos ? args.find(">,") : args.find('>');
    if (nOpen == std::string_view::npos || nClose == std::string_view::npos || nClose < nOpen)
        return {};
    return std::string(args.substr(nOpen + 1, nClose - nOpen - 1));
}

// The quoted strings of a rename's arguments: its old name and its new one.
std::vector<std::string> QuotedStrings(std::string_view args)
{
    std::vector<std::string> strings;
    for (std::size_t nAt = args.find('"'); nAt != std::string_view::npos; nAt = args.find('"', nAt + 1)) {
        const std::size_t nEnd = args.find('"', nAt + 1);
        if (nEnd == std::string_view::npos)
            break;
        strings.emplace_back(args.substr(nAt + 1, nEnd - nAt - 1));
        nAt = nEnd;
    }
    return strings;
}

// The numbers after the last commas: "..., 131072, 262144" with nFromEnd 0 is 262144;
// 0 where there is none.
std::uint64_t NumberFromEnd(std::string_view args, int nFromEnd)
{
    // Counting from the end keeps commas inside a write's quoted data from shifting the fields.
    // For "..., 131072, 262144" and nFromEnd 1, nEnd moves to the comma before 262144 and the
    // number read is 131072.
    std::size_t nEnd = args.size();
    for (int i = 0; i < nFromEnd && nEnd != std::string_view::npos && nEnd > 0; ++i)
        nEnd = args.rfind(',', nEnd - 1);
    if (nEnd == std::string_view::npos || nEnd == 0)
        return 0;
    const std::size_t nComma = args.rfind(',', nEnd - 1);
    if (nComma == std::string_view::npos)
        return 0;
    std::uint64_t n = 0;
    for (const char c : args.substr(nComma + 1, nEnd - nComma - 1)) {
        if (c >= '0' && c <= '9')
            n = n * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return n;
}

// Expects arguments already joined and stripped of the closing parenthesis. A rename gets both its
// names, with path the new one; a plain write gets only its path, as its arguments carry no
// offset.
void Complete(FileCall& call)
{
    if (call.name.starts_with("rename")) {
        const std::vector<std::string> names = QuotedStrings(call.args);
        if (names.size() >= 2) {
            call.from = names[0];
            call.path = names[1];
        }
        return;
    }
    call.path = DescriptorPath(call.args);
    if (call.name == "pwrite64") {
        call.nOffset = NumberFromEnd(call.args, 0);
        call.nCount = NumberFromEnd(call.args, 1);
    } else if (call.name == "sync_file_range") {
        // The order is offset, length, flags: in "7</p>, 0, 4096, FLAGS" the offset is third from
        // the end and the length second.
        call.nOffset = NumberFromEnd(call.args, 2);
        call.nCount = NumberFromEnd(call.args, 1);
    }
}

} // namespace

bool FileCall::IsFlush() const
{
    if (name == "fsync" || name == "fdatasync")
        return true;
    // The first flag starts the writing and the second waits for it to end; without the wait, the
    // call's return would say nothing about the disk.
    return name == "sync_file_range" && args.find("SYNC_FILE_RANGE_WRITE") != std::string::npos &&
           args.find("SYNC_FILE_RANGE_WAIT_AFTER") != std::string::npos;
}

bool FileCall::Covers(std::uint64_t nBegin, std::uint64_t nEnd) const
{
    if (name != "sync_file_range")
        return IsFlush();
    // The range is half-open, and a length of 0 means up to the end of the file. Offset 131072
    // with length 65536 covers 131072-196608 but not one byte more.
    return IsFlush() && nOffset <= nBegin && (nCount == 0 || nEnd <= nOffset + nCount);
}

std::vector<FileCall> ParseFileCalls(const std::string& trace)
{
    std::vector<FileCall> calls;
    // One entry per pid is enough, since a thread can be inside only one system call at a time.
    std::map<std::string, std::size_t> pending; // pid -> its unfinished call
    std::size_t nLine = 0;
    // nLine advances in the loop header so that skipped lines count too and positions match the
    // trace.
    for (std::size_t nAt = 0; nAt < trace.size(); ++nLine) {
        std::size_t nEnd = trace.find('\n', nAt);
        if (nEnd == std::string::npos)
            nEnd = trace.size();
        std::string_view line(trace.data() + nAt, nEnd - nAt);
        nAt = nEnd + 1;
        const std::size_t nSpace = line.find(' ');
        if (nSpace == std::string_view::npos)
            continue;
        const std::string pid(line.substr(0, nSpace));
        line.remove_prefix(nSpace);
        line.remove_prefix(std::min(line.find_first_not_of(' '), line.size())); // pids are padded
        std::string_view rest;
        std::size_t nCall = 0;
        if (line.starts_with("<... ")) {
            const auto it = pending.find(pid);
            const std::size_t nResumed = line.find(" resumed>");
            if (it == pending.end() || nResumed == std::string_view::npos)
                continue;
            nCall = it->second;
            pending.erase(it);
            rest = line.substr(nResumed + 9);
            // "7</p>" from the first half and ") = 0" from the second join into the text an
            // unsplit call would have had.
            calls[nCall].args += std::string(rest);
        } else {
            const std::size_t nParen = line.find('(');
            // Lines that are no call, such as a process's exit notice, have no parenthesis and are
            // passed over.
            if (nParen == std::string_view::npos)
                continue;
            FileCall call;
            call.name = std::string(line.substr(0, nParen));
            call.nBegan = nLine;
            rest = line.substr(nParen + 1);
            // An index is kept rather than a pointer, because later push_backs can move the
            // elements while a call is pending.
            nCall = calls.size();
            calls.push_back(call);
            if (rest.ends_with(kUnfinished)) {
                calls[nCall].args = std::string(rest.substr(0, rest.size() - kUnfinished.size()));
                pending[pid] = nCall;
                continue;
            }
            calls[nCall].args = std::string(rest);
        }
        // "...) = 131072", "...) = -1 ENOSPC (...)"; strace pads the space before "=".
        FileCall& call = calls[nCall];
        // The last " = " is taken because a write's quoted data may contain one as well.
        const std::size_t nEquals = call.args.rfind(" = ");
        if (nEquals == std::string::npos)
            continue;
        const std::string result = call.args.substr(nEquals + 3);
        const std::size_t nClose = call.args.find_last_not_of(' ', nEquals);
        if (nClose == std::string::npos || call.args[nClose] != ')')
            continue;
        if (result.empty() || (result[0] != '-' && (result[0] < '0' || result[0] > '9')))
            continue; // "?": the process ended inside the call
        // stoll stops at the first character that is no digit, so "-1 ENOSPC (...)" gives -1.
        call.nResult = std::stoll(result);
        call.args.resize(nClose);
        // For a split call this is the line where it resumed, later than nBegan; otherwise the two
        // are equal.
        call.nReturned = nLine;
        Complete(call);
    }
    return calls;
}

} // namespace quarntest
