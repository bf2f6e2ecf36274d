// Files, URLs and environment for the Windows tests (temporary folders: TempFiles.h).
#pragma once

#include <string>
#include <string_view>

#include "TempFiles.h"

namespace quarnwin {

using quarntest::TempDir;

// The Windows path of a path of the build machine: an absolute Unix path is on drive Z:.
std::string WindowsPath(std::string path);
// Writes bytes to a file at a full Windows path.
void WriteFile(const std::string& path, std::string_view bytes);
// "file:///" and the path with '/' for '\', every byte outside [A-Za-z0-9/._~:-] escaped.
std::string FileUrl(const std::string& windowsPath);
// The value of an environment variable that the test runner must set.
std::string RequiredEnv(const char* name);

} // namespace quarnwin
