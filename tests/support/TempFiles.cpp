/*
 * Gives tests a private folder that is removed with its object, and helpers to fill it, read a
 * file back and name a file as a URL. Failing to make the folder or write a file throws, while
 * cleanup and reading report nothing.
 */
#include "TempFiles.h"

#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace quarntest {

TempDir::TempDir()
{
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    std::random_device random;
    for (int nTry = 0; nTry < 100; ++nTry) {
        char name[32];
        std::snprintf(name, sizeof name, "quarn-test-%08x", static_cast<unsigned>(random()));
        const std::filesystem::path path = base / name;
        // Fails on a name that exists: the directory is never one someone else made.
        if (std::filesystem::create_directory(path)) {
            // Replaces whatever mode the umask left with access for the owner alone.
            std::filesystem::permissions(path, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
            m_path = path;
            return;
        }
    }
    throw std::runtime_error("cannot make a temporary folder");
}

TempDir::~TempDir()
{
    std::error_code error;
    // The error_code overload keeps the destructor from throwing; files that can't be removed stay
    // behind.
    std::filesystem::remove_all(m_path, error);
}

std::filesystem::path TempDir::Write(std::string_view name, std::string_view bytes) const
{
    const std::filesystem::path file = m_path / std::filesystem::path(name);
    // An existing file is overwritten, but missing subfolders are not created.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + file.string());
    return file;
}

// A file that can't be opened gives an empty string, just like an empty one.
std::string FileContents(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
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
