// Files, URLs and environment for the Windows tests (temporary folders: TempFiles.h).
#pragma once

#include <string>
#include <string_view>
#include <vector>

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
// The loopback server's request log (QUARN_TEST_SERVER_LOG), line by line; a last line
// still being written is left out until its end has come.
std::vector<std::string> ServerLogLines();

} // namespace quarnwin
