// The installer as a user or an administrator's script meets it: for the current user
// (the default, no administrator rights asked for) and for every user (/AllUsers), run
// silently or clicked through page by page; the program started from its Start-menu
// shortcut and made to resolve a page, quarn-resolve run by name from a new console,
// removed with the entry's own silent command. What installing adds to the disk and the
// registry is the program's folder, the Start-menu folder with its two shortcuts, the
// uninstall entry and the folder on the PATH of the same scope, no more. Removing the
// program while it runs changes nothing; removing it once it has closed takes all that
// away again, and leaves nothing once the restart has carried out the deletions that
// Windows was asked to leave for it.
#include <windows.h>

#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "TestPaths.h"
#include "res/resource.h"

namespace {

constexpr DWORD kWaitMs = 120000; // the bound of every wait below
const wchar_t kUninstallKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\GetQuarnMusicFile";
const wchar_t kProgram[] = L"GetQuarnMusicFile.exe";
const wchar_t kMachineEnvironment[] = L"SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";
const wchar_t kUserEnvironment[] = L"Environment";

std::wstring Wide(const std::string& utf8)
{
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
    return wide;
}

std::string Utf8(const std::wstring& wide)
{
    const int n =
        ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), n, nullptr, nullptr);
    return utf8;
}

std::wstring Lower(std::wstring text)
{
    ::CharLowerBuffW(text.data(), static_cast<DWORD>(text.size()));
    return text;
}

struct HandleCloser {
    void operator()(HANDLE h) const { ::CloseHandle(h); }
};
using UniqueHandle = std::unique_ptr<void, HandleCloser>;

struct KeyCloser {
    void operator()(HKEY h) const { ::RegCloseKey(h); }
};
using UniqueKey = std::unique_ptr<std::remove_pointer_t<HKEY>, KeyCloser>;

// Runs a command line and returns its exit code once it and every process it started
// have ended (an uninstaller hands its work to a copy of itself and returns at once).
DWORD RunToTheEnd(std::wstring commandLine)
{
    const UniqueHandle job(::CreateJobObjectW(nullptr, nullptr));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!job || !::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr,
                                  nullptr, &startup, &process)) {
        ADD_FAILURE() << "cannot start " << Utf8(commandLine);
        return STILL_ACTIVE;
    }
    const UniqueHandle hProcess(process.hProcess);
    const UniqueHandle hThread(process.hThread);
    ::AssignProcessToJobObject(job.get(), process.hProcess);
    ::ResumeThread(process.hThread);
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION info{};
    for (DWORD waited = 0; waited < kWaitMs; waited += 100) {
        ::QueryInformationJobObject(job.get(), JobObjectBasicAccountingInformation, &info, sizeof info, nullptr);
        if (info.ActiveProcesses == 0)
            break;
        ::Sleep(100);
    }
    DWORD code = STILL_ACTIVE;
    ::GetExitCodeProcess(process.hProcess, &code);
    EXPECT_EQ(info.ActiveProcesses, 0u) << Utf8(commandLine) << " did not end";
    return code;
}

// Every file and folder on drive C:, and every key and value name in the machine's and
// the user's registry, lower case; the 64-bit view holds the 32-bit one (Wow6432Node).
// The user's shell folders that Wine links to Unix folders outside the drive (Desktop,
// Documents, ...) are left out.
class Snapshot {
public:
    Snapshot()
    {
        AddFolder(L"c:");
        AddKey(HKEY_LOCAL_MACHINE, L"hklm", L"");
        AddKey(HKEY_CURRENT_USER, L"hkcu", L"");
    }

    std::set<std::wstring> entries;

private:
    void AddFolder(const std::wstring& folder)
    {
        WIN32_FIND_DATAW found;
        const HANDLE hFind = ::FindFirstFileW((folder + L"\\*").c_str(), &found);
        if (hFind == INVALID_HANDLE_VALUE)
            return;
        do {
            const std::wstring name = found.cFileName;
            if (name == L"." || name == L"..")
                continue;
            const std::wstring path = folder + L"\\" + name;
            entries.insert(Lower(path));
            if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
                !(found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
                AddFolder(path);
        } while (::FindNextFileW(hFind, &found));
        ::FindClose(hFind);
    }

    void AddKey(HKEY hRoot, const std::wstring& rootName, const std::wstring& path)
    {
        HKEY hOpened = nullptr;
        if (::RegOpenKeyExW(hRoot, path.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &hOpened) != ERROR_SUCCESS)
            return;
        const UniqueKey key(hOpened);
        const std::wstring name = rootName + (path.empty() ? L"" : L"\\" + path);
        entries.insert(Lower(name));
        std::vector<wchar_t> buffer(32768);
        for (DWORD i = 0;; ++i) {
            DWORD length = static_cast<DWORD>(buffer.size());
            if (::RegEnumValueW(key.get(), i, buffer.data(), &length, nullptr, nullptr, nullptr, nullptr) !=
                ERROR_SUCCESS)
                break;
            entries.insert(Lower(name + L" @" + std::wstring(buffer.data(), length)));
        }
        std::vector<std::wstring> subkeys;
        for (DWORD i = 0;; ++i) {
            DWORD length = static_cast<DWORD>(buffer.size());
            if (::RegEnumKeyExW(key.get(), i, buffer.data(), &length, nullptr, nullptr, nullptr, nullptr) !=
                ERROR_SUCCESS)
                break;
            subkeys.emplace_back(buffer.data(), length);
        }
        for (const std::wstring& subkey : subkeys)
            AddKey(hRoot, rootName, path.empty() ? subkey : path + L"\\" + subkey);
    }
};

// What is in one snapshot and not in the other, a line each.
std::set<std::wstring> Minus(const Snapshot& a, const Snapshot& b)
{
    std::set<std::wstring> rest;
    for (const std::wstring& entry : a.entries)
        if (b.entries.count(entry) == 0)
            rest.insert(entry);
    return rest;
}

std::string Lines(const std::set<std::wstring>& entries)
{
    std::string text;
    for (const std::wstring& entry : entries)
        text += "\n  " + Utf8(entry);
    return text;
}

std::wstring ShellFolder(int csidl)
{
    wchar_t path[MAX_PATH] = {};
    ::SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path);
    return path;
}

// Where one scope installs: its folders and its registry root.
struct Scope {
    HKEY hRoot;
    std::wstring rootName; // as the snapshot names it
    std::wstring folderParent;
    std::wstring menuFolder;
    HKEY hEnvironmentRoot;
    const wchar_t* pszEnvironmentKey;
    std::wstring environmentKeyName; // as the snapshot names it
};

Scope MachineScope()
{
    return {HKEY_LOCAL_MACHINE, L"hklm", ShellFolder(CSIDL_PROGRAM_FILES), ShellFolder(CSIDL_COMMON_PROGRAMS) + L"\\GetQuarnMusicFile",
            HKEY_LOCAL_MACHINE, kMachineEnvironment, std::wstring(L"hklm\\") + kMachineEnvironment};
}

Scope UserScope()
{
    return {HKEY_CURRENT_USER, L"hkcu", ShellFolder(CSIDL_LOCAL_APPDATA) + L"\\Programs", ShellFolder(CSIDL_PROGRAMS) + L"\\GetQuarnMusicFile",
            HKEY_CURRENT_USER, kUserEnvironment, std::wstring(L"hkcu\\") + kUserEnvironment};
}

std::wstring StringValue(HKEY hRoot, const wchar_t* pszKey, const wchar_t* pszName)
{
    std::vector<wchar_t> value(32768);
    DWORD size = static_cast<DWORD>(value.size() * sizeof(wchar_t));
    if (::RegGetValueW(hRoot, pszKey, pszName, RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND, nullptr,
                       value.data(), &size) != ERROR_SUCCESS)
        return L"";
    return value.data();
}

DWORD NumberValue(HKEY hRoot, const wchar_t* pszName)
{
    DWORD value = 0;
    DWORD size = sizeof value;
    ::RegGetValueW(hRoot, kUninstallKey, pszName, RRF_RT_REG_DWORD, nullptr, &value, &size);
    return value;
}

bool Installed(HKEY hRoot)
{
    HKEY hKey = nullptr;
    if (::RegOpenKeyExW(hRoot, kUninstallKey, 0, KEY_READ, &hKey) != ERROR_SUCCESS)
        return false;
    ::RegCloseKey(hKey);
    return true;
}

// Whether a PATH holds the folder as one of its entries.
bool PathHolds(const std::wstring& path, const std::wstring& folder)
{
    const std::wstring entries = L";" + Lower(path) + L";";
    return entries.find(L";" + Lower(folder) + L";") != std::wstring::npos;
}

// Runs the uninstall entry's silent command, then Wine's restart, which does what Windows
// does at the next start: the deletions left for it. The uninstaller leaves it the copy of
// itself in the temporary folder that it ran from.
void RemoveAndRestart(HKEY hRoot)
{
    RunToTheEnd(StringValue(hRoot, kUninstallKey, L"QuietUninstallString"));
    EXPECT_EQ(RunToTheEnd(L"wineboot.exe -r"), 0u);
}

// Removes an installation that a failed check left behind, so the prefix stays usable.
struct RemoveOnFailure {
    ~RemoveOnFailure()
    {
        for (HKEY hRoot : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE})
            if (Installed(hRoot))
                RunToTheEnd(StringValue(hRoot, kUninstallKey, L"QuietUninstallString"));
    }
};

struct Shortcut {
    std::wstring target;
    std::wstring iconFile;
    int iconIndex = -1;
    std::wstring description;
};

Shortcut ReadShortcut(const std::wstring& path)
{
    Shortcut shortcut;
    IShellLinkW* pLink = nullptr;
    if (FAILED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                  reinterpret_cast<void**>(&pLink))))
        return shortcut;
    IPersistFile* pFile = nullptr;
    if (SUCCEEDED(pLink->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&pFile)))) {
        if (SUCCEEDED(pFile->Load(path.c_str(), STGM_READ))) {
            wchar_t text[MAX_PATH] = {};
            pLink->GetPath(text, MAX_PATH, nullptr, 0);
            shortcut.target = text;
            pLink->GetIconLocation(text, MAX_PATH, &shortcut.iconIndex);
            shortcut.iconFile = text;
            wchar_t description[INFOTIPSIZE] = {};
            pLink->GetDescription(description, INFOTIPSIZE);
            shortcut.description = description;
        }
        pFile->Release();
    }
    pLink->Release();
    return shortcut;
}

// The image file of a process, lower case.
std::wstring ImageOf(DWORD dwProcess)
{
    const UniqueHandle hProcess(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, dwProcess));
    wchar_t path[MAX_PATH] = {};
    DWORD length = MAX_PATH;
    if (!hProcess || !::QueryFullProcessImageNameW(hProcess.get(), 0, path, &length))
        return L"";
    return Lower(path);
}

struct WindowOfProgram {
    std::wstring program;
    HWND hFound;
};

BOOL CALLBACK FindWindowOfProgram(HWND hWnd, LPARAM lParam)
{
    auto* pSearch = reinterpret_cast<WindowOfProgram*>(lParam);
    DWORD dwProcess = 0;
    ::GetWindowThreadProcessId(hWnd, &dwProcess);
    if (::IsWindowVisible(hWnd) && ::GetWindow(hWnd, GW_OWNER) == nullptr && ImageOf(dwProcess) == pSearch->program) {
        pSearch->hFound = hWnd;
        return FALSE;
    }
    return TRUE;
}

// The program started through its shortcut, as the Start menu starts it, and found by
// its window (the shell hands out no process for a shortcut).
class CStartedProgram {
public:
    CStartedProgram(const std::wstring& shortcut, const std::wstring& program)
    {
        if (reinterpret_cast<INT_PTR>(
                ::ShellExecuteW(nullptr, L"open", shortcut.c_str(), nullptr, nullptr, SW_SHOWNORMAL)) <= 32)
            return;
        WindowOfProgram search{Lower(program), nullptr};
        for (DWORD waited = 0; waited < kWaitMs && search.hFound == nullptr; waited += 50) {
            ::EnumWindows(&FindWindowOfProgram, reinterpret_cast<LPARAM>(&search));
            if (search.hFound == nullptr)
                ::Sleep(50);
        }
        m_hWnd = search.hFound;
        DWORD dwProcess = 0;
        if (m_hWnd != nullptr && ::GetWindowThreadProcessId(m_hWnd, &dwProcess))
            m_hProcess.reset(
                ::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE, FALSE, dwProcess));
    }
    CStartedProgram(const CStartedProgram&) = delete;
    CStartedProgram& operator=(const CStartedProgram&) = delete;
    ~CStartedProgram()
    {
        if (m_hProcess && ::WaitForSingleObject(m_hProcess.get(), 0) == WAIT_TIMEOUT) {
            ::TerminateProcess(m_hProcess.get(), 99);
            ::WaitForSingleObject(m_hProcess.get(), kWaitMs);
        }
    }

    bool Started() const { return m_hWnd != nullptr && m_hProcess; }

    // Has the window resolve the page at pageUrl and returns the media link it shows.
    std::wstring Resolve(const std::wstring& pageUrl) const
    {
        // Another process's controls answer only messages, not GetWindowText.
        ::SendDlgItemMessageW(m_hWnd, IDC_PAGE_URL, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(pageUrl.c_str()));
        ::PostMessageW(::GetDlgItem(m_hWnd, IDC_READ_URL), BM_CLICK, 0, 0);
        wchar_t text[1024] = {};
        for (DWORD waited = 0; waited < kWaitMs && text[0] == L'\0'; waited += 50) {
            ::Sleep(50);
            ::SendDlgItemMessageW(m_hWnd, IDC_MEDIA_URL, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(text));
        }
        return text;
    }

    // Closes the window and returns the program's exit code.
    DWORD Close() const
    {
        ::PostMessageW(m_hWnd, WM_CLOSE, 0, 0);
        ::WaitForSingleObject(m_hProcess.get(), kWaitMs);
        DWORD code = STILL_ACTIVE;
        ::GetExitCodeProcess(m_hProcess.get(), &code);
        return code;
    }

private:
    HWND m_hWnd = nullptr;
    UniqueHandle m_hProcess;
};

// The installer run as a user clicks through it: the button that goes on (Next, I Agree,
// Install, Finish; the default choices on every page) until it ends.
DWORD ClickThrough(std::wstring commandLine)
{
    const UniqueHandle job(::CreateJobObjectW(nullptr, nullptr));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!job || !::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                                  &process)) {
        ADD_FAILURE() << "cannot start " << Utf8(commandLine);
        return STILL_ACTIVE;
    }
    const UniqueHandle hProcess(process.hProcess);
    const UniqueHandle hThread(process.hThread);
    const std::wstring image = ImageOf(process.dwProcessId);
    for (DWORD waited = 0; waited < kWaitMs; waited += 250) {
        if (::WaitForSingleObject(process.hProcess, 250) == WAIT_OBJECT_0)
            break;
        WindowOfProgram search{image, nullptr};
        ::EnumWindows(&FindWindowOfProgram, reinterpret_cast<LPARAM>(&search));
        const HWND hNext = search.hFound ? ::GetDlgItem(search.hFound, IDOK) : nullptr;
        if (hNext != nullptr && ::IsWindowEnabled(hNext))
            ::PostMessageW(hNext, BM_CLICK, 0, 0);
    }
    DWORD code = STILL_ACTIVE;
    ::GetExitCodeProcess(process.hProcess, &code);
    if (code == STILL_ACTIVE) {
        ADD_FAILURE() << Utf8(commandLine) << " did not end";
        ::TerminateProcess(process.hProcess, 99);
    }
    return code;
}

// The PATH that Windows gives a console opened now, as Explorer builds it anew from the
// registry when told the environment changed: the machine's PATH, then the user's, each
// with its variables expanded.
std::wstring PathOfNewConsole()
{
    std::wstring path;
    for (const auto& [hRoot, pszKey] : {std::pair{HKEY_LOCAL_MACHINE, kMachineEnvironment},
                                        std::pair{HKEY_CURRENT_USER, kUserEnvironment}}) {
        const std::wstring value = StringValue(hRoot, pszKey, L"Path");
        if (value.empty())
            continue;
        std::vector<wchar_t> expanded(32768);
        ::ExpandEnvironmentStringsW(value.c_str(), expanded.data(), static_cast<DWORD>(expanded.size()));
        path += (path.empty() ? L"" : L";") + std::wstring(expanded.data());
    }
    return path;
}

// What a console opened after installing prints for a command.
std::string RunInNewConsole(const std::wstring& command, const std::wstring& path)
{
    // This process's environment with that PATH.
    std::wstring environment;
    const LPWCH pCurrent = ::GetEnvironmentStringsW();
    for (const wchar_t* psz = pCurrent; *psz != L'\0'; psz += ::lstrlenW(psz) + 1)
        if (::CompareStringOrdinal(psz, 5, L"PATH=", 5, TRUE) != CSTR_EQUAL)
            environment.append(psz).push_back(L'\0');
    ::FreeEnvironmentStringsW(pCurrent);
    environment.append(L"PATH=" + path).push_back(L'\0');
    environment.push_back(L'\0');

    char directory[MAX_PATH] = {};
    ::GetCurrentDirectoryA(MAX_PATH, directory);
    const std::string output = std::string(directory) + "\\console-output.txt";
    std::wstring commandLine = L"cmd.exe /c " + command + L" > " + Wide(output);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE,
                          CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW, environment.data(), nullptr, &startup,
                          &process)) {
        ADD_FAILURE() << "cannot start " << Utf8(commandLine);
        return "";
    }
    ::WaitForSingleObject(process.hProcess, kWaitMs);
    ::CloseHandle(process.hProcess);
    ::CloseHandle(process.hThread);
    std::string text;
    const UniqueHandle hFile(
        ::CreateFileA(output.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    char buffer[4096];
    DWORD read = 0;
    if (hFile.get() != INVALID_HANDLE_VALUE && ::ReadFile(hFile.get(), buffer, sizeof buffer, &read, nullptr))
        text.assign(buffer, read);
    ::DeleteFileA(output.c_str());
    return text;
}

struct Mode {
    const char* name;
    const wchar_t* arguments;
    bool allUsers;
    bool clickThrough;
    bool removeWhileRunning; // once is enough: the check does not depend on the scope
};

class Installer : public ::testing::TestWithParam<Mode> {};

TEST_P(Installer, InstallsRunsAndRemovesItselfWithoutATrace)
{
    const Mode& mode = GetParam();
    const Scope scope = mode.allUsers ? MachineScope() : UserScope();
    ASSERT_FALSE(Installed(HKEY_LOCAL_MACHINE) || Installed(HKEY_CURRENT_USER))
        << "an earlier run left GetQuarnMusicFile installed: start with a fresh prefix";
    const RemoveOnFailure cleanup;
    const Snapshot before;

    const std::wstring installer = L"\"" + Wide(quarnwin::WindowsPath(QUARN_INSTALLER)) + L"\" " + mode.arguments;
    ASSERT_EQ(mode.clickThrough ? ClickThrough(installer) : RunToTheEnd(installer), 0u);
    ASSERT_TRUE(Installed(scope.hRoot)) << "not installed for " << (mode.allUsers ? "every user" : "the user");
    EXPECT_FALSE(Installed(mode.allUsers ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE)) << "installed in both scopes";

    // Per machine under Program Files (the 32-bit one for the 32-bit build); per user
    // under the user's own programs folder.
    const std::wstring folder = scope.folderParent + L"\\GetQuarnMusicFile";
    const std::wstring program = folder + L"\\" + kProgram;
    const std::wstring uninstaller = folder + L"\\Uninstall.exe";
    const std::wstring shortcut = scope.menuFolder + L"\\GetQuarnMusicFile.lnk";
    const LANGID language = ::GetUserDefaultUILanguage();
    const bool chinese = language == MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED);
    const std::wstring uninstallShortcut =
        scope.menuFolder + (chinese ? Wide("\\卸载 GetQuarnMusicFile.lnk") : L"\\Uninstall GetQuarnMusicFile.lnk");
    // The registry as a 64-bit program lists it: a 32-bit installer's machine-wide keys
    // are under Wow6432Node; the user's are shared.
    BOOL bWow64 = FALSE;
    ::IsWow64Process(::GetCurrentProcess(), &bWow64);
    const std::wstring software = scope.rootName + (bWow64 && mode.allUsers ? L"\\software\\wow6432node" : L"\\software");
    const std::wstring key = software + (kUninstallKey + std::wstring(L"Software").size());
    std::set<std::wstring> expected;
    for (const std::wstring& entry : {folder, uninstaller, scope.menuFolder, shortcut, uninstallShortcut, key})
        expected.insert(Lower(entry));
    for (const char* pszFile : {QUARN_PACKAGE_FILES})
        expected.insert(Lower(folder + L"\\" + Wide(pszFile)));
    for (const wchar_t* pszValue :
         {L"DisplayName", L"DisplayVersion", L"Publisher", L"DisplayIcon", L"InstallLocation", L"UninstallString",
          L"QuietUninstallString", L"NoModify", L"NoRepair", L"EstimatedSize"})
        expected.insert(Lower(key + L" @" + pszValue));
    // A PATH that was not there is made. The user's own programs folder and the list of
    // the user's uninstall entries are made for the first program installed in them, and
    // stay for the next.
    if (before.entries.count(Lower(scope.environmentKeyName + L" @path")) == 0)
        expected.insert(Lower(scope.environmentKeyName + L" @path"));
    std::set<std::wstring> staying;
    for (const std::wstring& entry : {scope.folderParent, key.substr(0, key.rfind(L'\\'))})
        if (before.entries.count(Lower(entry)) == 0)
            staying.insert(Lower(entry));
    const Snapshot installed;
    std::set<std::wstring> added = expected;
    added.insert(staying.begin(), staying.end());
    EXPECT_EQ(Lines(Minus(installed, before)), Lines(added)) << "what installing added";
    EXPECT_EQ(Lines(Minus(before, installed)), "") << "what installing removed";

    // The entry of the installed-programs list.
    auto entryText = [&](const wchar_t* pszName) { return StringValue(scope.hRoot, kUninstallKey, pszName); };
    EXPECT_EQ(entryText(L"DisplayName"), L"GetQuarnMusicFile");
    EXPECT_EQ(entryText(L"DisplayVersion"), Wide(QUARN_VERSION));
    EXPECT_NE(entryText(L"Publisher"), L"");
    EXPECT_EQ(entryText(L"DisplayIcon"), program + L",0");
    EXPECT_EQ(entryText(L"InstallLocation"), folder);
    EXPECT_EQ(entryText(L"UninstallString"), L"\"" + uninstaller + L"\"");
    EXPECT_EQ(entryText(L"QuietUninstallString"), L"\"" + uninstaller + L"\" /S");
    EXPECT_EQ(NumberValue(scope.hRoot, L"NoModify"), 1u);
    EXPECT_EQ(NumberValue(scope.hRoot, L"NoRepair"), 1u);
    ULONGLONG bytes = 0;
    for (const std::wstring& entry : Minus(installed, before)) {
        WIN32_FILE_ATTRIBUTE_DATA data{};
        if (entry.rfind(Lower(folder) + L"\\", 0) == 0 &&
            ::GetFileAttributesExW(entry.c_str(), GetFileExInfoStandard, &data))
            bytes += (static_cast<ULONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    }
    EXPECT_NEAR(NumberValue(scope.hRoot, L"EstimatedSize"), static_cast<double>(bytes) / 1024, 4.0) << "kilobytes";

    // The shortcuts: the program with its own icon, described in the system's language,
    // and the uninstaller.
    const Shortcut link = ReadShortcut(shortcut);
    EXPECT_EQ(Lower(link.target), Lower(program));
    EXPECT_EQ(Lower(link.iconFile), Lower(program));
    EXPECT_EQ(link.iconIndex, 0);
    EXPECT_EQ(Utf8(link.description), chinese ? "把曲目网页的地址转换为其音乐文件的直接链接"
                                              : "Turns the address of a track's page into the direct link of its music file");
    EXPECT_EQ(Lower(ReadShortcut(uninstallShortcut).target), Lower(uninstaller));

    // quarn-resolve by its name alone, from a console opened after installing.
    EXPECT_TRUE(PathHolds(StringValue(scope.hEnvironmentRoot, scope.pszEnvironmentKey, L"Path"), folder));
    const std::wstring consolePath = PathOfNewConsole();
    EXPECT_EQ(RunInNewConsole(L"quarn-resolve --version", consolePath), "quarn-resolve " QUARN_VERSION "\n")
        << "the new console's PATH: " << Utf8(consolePath);

    // The program, started as the Start menu starts it, resolves a page (beside the test,
    // on the build machine's drive: nothing of the test's own is on drive C:).
    char directory[MAX_PATH] = {};
    ::GetCurrentDirectoryA(MAX_PATH, directory);
    const std::string page = std::string(directory) + "\\track.html";
    quarnwin::WriteFile(page, "<html>\r\n<script>player({file: \"abc/123\", autostart: true});</script>\r\n");
    const CStartedProgram started(shortcut, program);
    ASSERT_TRUE(started.Started());
    EXPECT_EQ(started.Resolve(Wide(quarnwin::FileUrl(page))), Wide("http://" QUARN_MEDIA_HOST "/djmusic/abc/123.mp4"));
    // What the program itself leaves in the registry (WinINet's settings) stays.
    const Snapshot ran;

    if (mode.removeWhileRunning) {
        // Removing it while it runs stops before anything is gone.
        RemoveAndRestart(scope.hRoot);
        const Snapshot refused;
        EXPECT_EQ(Lines(Minus(ran, refused)), "") << "what removing the running program took away";
        EXPECT_EQ(Lines(Minus(refused, ran)), "") << "what removing the running program left";
    }
    EXPECT_EQ(started.Close(), 0u);

    RemoveAndRestart(scope.hRoot);
    EXPECT_FALSE(Installed(scope.hRoot));
    const Snapshot removed;
    EXPECT_EQ(Lines(Minus(ran, removed)), Lines(expected)) << "what removing took away";
    EXPECT_EQ(Lines(Minus(removed, ran)), "") << "what removing left";
    EXPECT_FALSE(PathHolds(StringValue(scope.hEnvironmentRoot, scope.pszEnvironmentKey, L"Path"), folder));
}

INSTANTIATE_TEST_SUITE_P(Scopes, Installer,
                         ::testing::Values(Mode{"ForTheUserSilently", L"/S", false, false, true},
                                           Mode{"ForTheUserClickedThrough", L"", false, true, false},
                                           Mode{"ForEveryUserSilently", L"/S /AllUsers", true, false, false},
                                           Mode{"ForEveryUserClickedThrough", L"/AllUsers", true, true, false}),
                         [](const ::testing::TestParamInfo<Mode>& info) { return std::string(info.param.name); });

} // namespace

int main(int argc, char** argv)
{
    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    ::CoUninitialize();
    return result;
}
