#include "TempFiles.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <system_error>

namespace quarntest {

TempDir::TempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "quarn-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
}

TempDir::~TempDir()
{
    std::error_code error;
    std::filesystem::remove_all(m_path, error);
}

std::filesystem::path TempDir::Write(std::string_view name, std::string_view bytes) const
{
    const std::filesystem::path file = m_path / std::filesystem::path(name);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + file.string());
    return file;
}

std::string FileUrl(const std::filesystem::path& path)
{
    std::string url = "file://";
    for (const char ch : std::filesystem::absolute(path).string()) {
        const auto b = static_cast<unsigned char>(ch);
        if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || ch == '/' || ch == '.'
            || ch == '_' || ch == '~' || ch == '-') {
            url += ch;
        } else {
            char escape[4];
            std::snprintf(escape, sizeof escape, "%%%02X", b);
            url += escape;
        }
    }
    return url;
}

} // namespace quarntest
