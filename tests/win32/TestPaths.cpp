#include <windows.h>

#include "TestPaths.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace quarnwin {

namespace {

void RemoveTree(const std::string& dir)
{
    WIN32_FIND_DATAA data;
    const HANDLE hFind = ::FindFirstFileA((dir + "\\*").c_str(), &data);
    if (hFind != INVALID_HANDLE_VALUE) {
        do {
            const std::string name = data.cFileName;
            if (name == "." || name == "..")
                continue;
            const std::string path = dir + "\\" + name;
            if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                RemoveTree(path);
            else
                ::DeleteFileA(path.c_str());
        } while (::FindNextFileA(hFind, &data));
        ::FindClose(hFind);
    }
    ::RemoveDirectoryA(dir.c_str());
}

} // namespace

TempDir::TempDir()
{
    char base[MAX_PATH];
    if (::GetTempPathA(MAX_PATH, base) == 0)
        throw std::runtime_error("no temporary folder");
    static unsigned s_nSerial = 0;
    for (unsigned nTry = 0; nTry < 1000; ++nTry) {
        char name[64];
        std::snprintf(name, sizeof name, "quarn-test-%lu-%u", ::GetCurrentProcessId(), s_nSerial++);
        const std::string path = std::string(base) + name;
        if (::CreateDirectoryA(path.c_str(), nullptr)) {
            m_path = path;
            return;
        }
    }
    throw std::runtime_error("cannot make a temporary folder");
}

TempDir::~TempDir()
{
    RemoveTree(m_path);
}

std::string TempDir::Write(std::string_view name, std::string_view bytes) const
{
    const std::string path = m_path + "\\" + std::string(name);
    WriteFile(path, bytes);
    return path;
}

void WriteFile(const std::string& path, std::string_view bytes)
{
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
    if (value == nullptr || *value == '\0')
        throw std::runtime_error(std::string(name) + " is not set; run the test through CTest");
    return value;
}

} // namespace quarnwin
