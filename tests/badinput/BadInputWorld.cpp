/*
 * Sets up the surroundings for bad-input tests: a directory with ordinary pages, non-ASCII names,
 * a folder and a FIFO, a local server over that directory, and a port with no listener. The
 * constructor builds all of it and throws if the port or the FIFO cannot be had. Expand then turns
 * placeholders in a test's pattern into the addresses and paths of this run.
 */
#include "BadInputWorld.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quarntest {

namespace {

// A port that was free a moment ago and has no listener now.
std::string ClosedPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port was left at zero, so bind lets the system pick a free one and getsockname reads it
    // back.
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("cannot find a closed port");
    ::close(fd);
    return std::to_string(ntohs(address.sin_port));
}

void Replace(std::string& text, const std::string& from, const std::string& to)
{
    // The search resumes after the inserted text, so a replacement that contains the placeholder
    // is not expanded again. The placeholder must not be empty.
    for (std::size_t pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size()))
        text.replace(pos, from.size(), to);
}

} // namespace

BadInputWorld::BadInputWorld() : m_strClosedPort(ClosedPort())
{
    m_dir.Write("page.html", "<p>\nx file: 'abc', y\n");
    m_dir.Write("\xD6\xD0.html", "file: 'gbk', x\n");            // GBK name
    m_dir.Write("\xE4\xB8\xAD.html", "file: 'utf8', x\n");       // UTF-8 name
    m_dir.Write("locked.html", "file: 'locked', x\n");
    m_dir.Write("plain.html", "<p>no player on this page</p>\n");
    std::filesystem::create_directory(m_dir.Path() / "folder");
    // Opening a FIFO for reading normally blocks until a writer appears, unlike opening an
    // ordinary page.
    if (::mkfifo((m_dir.Path() / "fifo").c_str(), 0600) != 0)
        throw std::runtime_error("mkfifo failed");

    m_server.ServeDirectory(m_dir.Path());
    // Non-ASCII bytes travel percent-escaped; either case of hex digits finds the page.
    for (const char* path : {"/%D6%D0.html", "/%d6%d0.html"})
        m_server.SetPage(path, Response::Text("file: 'gbk', x\n"));
    for (const char* path : {"/%E4%B8%AD.html", "/%e4%b8%ad.html"})
        m_server.SetPage(path, Response::Text("file: 'utf8', x\n"));
}

std::string BadInputWorld::Expand(const std::string& pattern) const
{
    std::string text = pattern;
    Replace(text, "{http}", "http://127.0.0.1:" + std::to_string(m_server.Port()));
    Replace(text, "{dir}", m_dir.Path().string());
    // Only the port number goes in, so the pattern must supply the scheme and host around it.
    Replace(text, "{closed}", m_strClosedPort);
    return text;
}

std::string Repeat(char ch, std::size_t n)
{
    // The parentheses matter: braces would select the constructor that takes a list of characters.
    return std::string(n, ch);
}

} // namespace quarntest
