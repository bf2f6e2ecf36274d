// What the bad-input cases point at: a directory with a page, a directory, a FIFO, files
// named in GBK and in UTF-8, and a loopback server with the same pages. Case URLs name
// them through placeholders: {http} the server's base URL, {dir} the directory's path,
// {closed} a loopback port where nothing listens.
#pragma once

#include <memory>
#include <string>

#include "LoopbackServer.h"
#include "TempFiles.h"

namespace quarntest {

class BadInputWorld {
public:
    BadInputWorld();

    std::string Expand(const std::string& pattern) const;
    const std::filesystem::path& Dir() const { return m_dir.Path(); }
    const LoopbackServer& Server() const { return m_server; }
    LoopbackServer& Server() { return m_server; }


private:
    TempDir m_dir;
    LoopbackServer m_server;
    std::string m_strClosedPort;
};

// Every byte repeated to make n bytes.
std::string Repeat(char ch, std::size_t n);

} // namespace quarntest
