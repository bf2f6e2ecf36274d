// Temporary files for tests, on every platform the tests run on.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace quarntest {

// A fresh directory under the system's temporary folder, readable by its owner only,
// removed with everything in it on destruction.
class TempDir {
public:
    TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir();

    const std::filesystem::path& Path() const noexcept { return m_path; }
    // Writes bytes to name inside the directory and returns the file's full path.
    std::filesystem::path Write(std::string_view name, std::string_view bytes) const;

private:
    std::filesystem::path m_path;
};

// A file's whole content, empty when it cannot be read.
std::string FileContents(const std::filesystem::path& path);

// "file://" followed by the absolute path, every byte outside [A-Za-z0-9/._~-] percent-escaped.
std::string FileUrl(const std::filesystem::path& path);

} // namespace quarntest
