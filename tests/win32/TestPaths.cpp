#include "TestPaths.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace quarnwin {

std::string WindowsPath(std::string path)
{
    if (!path.empty() && path[0] == '/') {
        for (char& ch : path)
            ch = ch == '/' ? '\\' : ch;
        path = "Z:" + path;
    }
    return path;
}

void WriteFile(const std::string& path, std::string_view bytes)
{
    // Binary mode keeps "\n" from becoming "\r\n" on Windows.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

std::string FileUrl(const std::string& windowsPath)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string url = "file:///";
    for (const char ch : windowsPath) {
        // Unsigned, since a negative char shifted right would index outside kHex.
        const unsigned char b = static_cast<unsigned char>(ch);
        if (ch == '\\')
            url += '/';
        else if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') ||
                 std::string_view("/._~:-").find(ch) != std::string_view::npos)
            url += ch;
        else {
            url += '%';
            url += kHex[b >> 4];
            url += kHex[b & 15];
        }
    }
    return url;
}

std::string RequiredEnv(const char* name)
{
    const char* value = std::getenv(name);
    // A variable set to nothing counts as missing.
    if (value == nullptr || *value == '\0')
        throw std::runtime_error(std::string(name) + " is not set; run the test through CTest");
    return value;
}

std::vector<std::string> ServerLogLines()
{
    // Opened anew on each call, so a polling caller sees lines added since; an unopenable log
    // gives an empty list.
    std::ifstream log(RequiredEnv("QUARN_TEST_SERVER_LOG"), std::ios::binary);
    std::vector<std::string> lines;
    std::string line;
    // getline reaches the end of the file before a line end only in a line that the
    // server is still writing.
    while (std::getline(log, line) && !log.eof())
        lines.push_back(line);
    return lines;
}

} // namespace quarnwin
