/*
 * Runs a child process with its standard streams on three pipes and serves them from a single poll
 * loop, so that neither side can block the other while input and output are both under way.
 * RunProcess merges the environment, spawns the child, gives up its own copies of the child's pipe
 * ends, then feeds input and collects output until both output pipes reach their end or the guard
 * expires. Only then does it reap the child and turn the wait status into the result. A failed
 * pipe or a failed start is thrown as std::runtime_error.
 */
#include "Subprocess.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace quarntest {

namespace {

using Clock = std::chrono::steady_clock;

// Owns both ends of a pipe. Closing sets the descriptor to -1, so an end can be closed early and
// again by the destructor without hitting a descriptor number that has been reused since.
// O_CLOEXEC keeps the originals out of the child; the copies made by dup2 do not carry that flag
// and survive.
struct Pipe {
    int fds[2] = {-1, -1};
    Pipe()
    {
        if (::pipe2(fds, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe failed");
    }
    ~Pipe()
    {
        CloseRead();
        CloseWrite();
    }
    void CloseRead()
    {
        if (fds[0] >= 0)
            ::close(fds[0]);
        fds[0] = -1;
    }
    void CloseWrite()
    {
        if (fds[1] >= 0)
            ::close(fds[1]);
        fds[1] = -1;
    }
};

std::vector<std::string> MergedEnvironment(const std::vector<std::pair<std::string, std::string>>& extra)
{
    std::vector<std::string> env;
    for (char** p = environ; *p != nullptr; ++p) {
        const std::string entry(*p);
        bool bReplaced = false;
        // The "=" is part of the comparison, so replacing PATH drops "PATH=/bin" but keeps
        // "PATHS=1".
        for (const auto& [name, value] : extra)
            bReplaced = bReplaced || entry.rfind(name + "=", 0) == 0;
        if (!bReplaced)
            env.push_back(entry);
    }
    for (const auto& [name, value] : extra)
        env.push_back(name + "=" + value);
    return env;
}

// The result points into the strings, which must outlive it and stay unchanged. The closing null
// is how the exec family finds the end of the list.
std::vector<char*> Pointers(std::vector<std::string>& strings)
{
    std::vector<char*> pointers;
    for (std::string& s : strings)
        pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
}

pid_t Spawn(std::vector<std::string> argv, std::vector<std::string> env, int inFd, int outFd, int errFd)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, inFd, 0);
    posix_spawn_file_actions_adddup2(&actions, outFd, 1);
    posix_spawn_file_actions_adddup2(&actions, errFd, 2);
    std::vector<char*> args = Pointers(argv);
    std::vector<char*> envp = Pointers(env);
    pid_t pid = -1;
    // posix_spawnp returns the error number itself and does not set errno, hence strerror(rc).
    const int rc = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(rc));
    return pid;
}

} // namespace

ProcessResult RunProcess(const std::vector<std::string>& argv, const ProcessOptions& options)
{
    Pipe in, out, err;
    const pid_t pid = Spawn(argv, MergedEnvironment(options.env), in.fds[0], out.fds[1], err.fds[1]);
    // While this process holds a write end of an output pipe, reading it never reports the end,
    // and the loop below would run until the guard.
    in.CloseRead();
    out.CloseWrite();
    err.CloseWrite();

    ProcessResult result;
    std::size_t nWritten = 0;
    // With no input the child must see end of file at once. Otherwise writes must not block, since
    // the child may be stuck on a full output pipe that only this loop empties.
    if (options.strInput.empty())
        in.CloseWrite();
    else
        ::fcntl(in.fds[1], F_SETFL, O_NONBLOCK);
    const auto deadline = Clock::now() + options.guard;
    while (out.fds[0] >= 0 || err.fds[0] >= 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            ::kill(pid, SIGKILL);
            result.bKilledByGuard = true;
            break;
        }
        // poll ignores negative descriptors and leaves their revents at zero, so closed ends need
        // no special handling.
        pollfd fds[3] = {{out.fds[0], POLLIN, 0}, {err.fds[0], POLLIN, 0}, {in.fds[1], POLLOUT, 0}};
        if (::poll(fds, 3, static_cast<int>(std::min<long long>(left, 1000))) < 0 && errno != EINTR)
            break;
        if (fds[2].revents != 0) {
            const ssize_t n = ::write(in.fds[1], options.strInput.data() + nWritten, options.strInput.size() - nWritten);
            if (n > 0)
                nWritten += static_cast<std::size_t>(n);
            if (n < 0 || nWritten == options.strInput.size())
                in.CloseWrite();
        }
        for (int i = 0; i < 2; ++i) {
            // Hang-up counts as well as data: the read then returns what is left, and finally 0,
            // which closes the end.
            if (fds[i].revents == 0)
                continue;
            char buffer[65536];
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0)
                (i == 0 ? result.strOut : result.strErr).append(buffer, static_cast<std::size_t>(n));
            else
                (i == 0 ? out : err).CloseRead();
        }
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.bExited = WIFEXITED(status);
    result.nExitStatus = result.bExited ? WEXITSTATUS(status) : -1;
    result.nSignal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return result;
}

} // namespace quarntest
