// Files, URLs and environment for the Windows tests.
#pragma once

#include <string>
#include <string_view>

namespace quarnwin {

// A fresh directory under the system's temporary folder, removed with its files.
class TempDir {
public:
    TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir();

    const std::string& Path() const noexcept { return m_path; }
    // Writes bytes to name inside the directory; returns the file's full path.
    std::string Write(std::string_view name, std::string_view bytes) const;

private:
    std::string m_path;
};

// Writes bytes to a file at a full Windows path.
void WriteFile(const std::string& path, std::string_view bytes);
// "file:///" and the path with '/' for '\', every byte outside [A-Za-z0-9/._~:-] escaped.
std::string FileUrl(const std::string& windowsPath);
// The value of an environment variable that the test runner must set.
std::string RequiredEnv(const char* name);

} // namespace quarnwin
