/*
 * Chooses a language-specific resource library beside the executable and points the framework's
 * resource lookups at it for as long as the object lives. The constructor cuts the extension off
 * the module path, then tries one library per preferred language, in order of preference, and the
 * LOC library last. The first that loads wins and becomes the resource handle; if none loads, the
 * handle is left as it was. The destructor undoes this in reverse, resetting the handle before the
 * library goes.
 */
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "SatelliteResources.h"
#include "framework/CString.h"
#include "framework/Module.h"
#include "framework/win32/ResourceHandle.h"

namespace {

constexpr DWORD kPreferredLanguageFlags = 0x38; // names, with user and system fallbacks merged
constexpr ULONG kLanguageListLength = 121;
constexpr DWORD kLoadAsImageResource = 0x20 | 0x40; // LOAD_LIBRARY_AS_IMAGE_RESOURCE | _DATAFILE_EXCLUSIVE

template <typename Pfn>
Pfn KernelFunction(const char* pszName)
{
    // GetModuleHandleA takes no reference on the module, so there is nothing to free. An export
    // that this Windows lacks comes back null, which callers must test before calling.
    const HMODULE hKernel = ::GetModuleHandleA("kernel32.dll");
    return hKernel != nullptr ? reinterpret_cast<Pfn>(reinterpret_cast<void (*)()>(::GetProcAddress(hKernel, pszName)))
                              : nullptr;
}

// The thread's preferred user-interface languages, or where Windows has no such list,
// the user's and the system's default languages and their primary languages.
std::vector<LCID> PreferredLanguages()
{
    using PfnGetLanguages = BOOL(WINAPI*)(DWORD, PULONG, PZZWSTR, PULONG);
    using PfnNameToLcid = LCID(WINAPI*)(LPCWSTR, DWORD);
    std::vector<LCID> languages;
    const auto pfnGetLanguages = KernelFunction<PfnGetLanguages>("GetThreadPreferredUILanguages");
    const auto pfnNameToLcid = KernelFunction<PfnNameToLcid>("LocaleNameToLCID");
    if (pfnGetLanguages != nullptr && pfnNameToLcid != nullptr) {
        ULONG nLanguages = 0;
        wchar_t names[kLanguageListLength] = {};
        ULONG nLength = kLanguageListLength;
        if (pfnGetLanguages(kPreferredLanguageFlags, &nLanguages, names, &nLength)) {
            // Each name ends in a NUL and an empty name ends the list. With "de-DE" and "en-US", p
            // stands at 0, then 6, then 12, where the empty name stops the loop.
            for (const wchar_t* p = names; *p != L'\0' && p < names + kLanguageListLength; p += wcslen(p) + 1) {
                // LocaleNameToLCID gives 0 for a name it cannot convert; such a name is dropped.
                if (const LCID lcid = pfnNameToLcid(p, 0))
                    languages.push_back(lcid);
            }
        }
        // The list may be empty here if the query failed; the constructor then goes straight to
        // the LOC library.
        return languages;
    }
    const LANGID userLanguage = ::GetUserDefaultUILanguage();
    const LANGID systemLanguage = ::GetSystemDefaultUILanguage();
    // The exact language comes before its primary language, and the user's before the system's.
    // Austrian German, 0x0C07, is followed by plain German, 0x0007. Repeats only cost another
    // failed load.
    const LANGID fallbacks[] = {
        userLanguage,
        static_cast<LANGID>(MAKELANGID(PRIMARYLANGID(userLanguage), SUBLANG_NEUTRAL)),
        systemLanguage,
        static_cast<LANGID>(MAKELANGID(PRIMARYLANGID(systemLanguage), SUBLANG_NEUTRAL)),
        static_cast<LANGID>(LANG_SYSTEM_DEFAULT),
    };
    for (const LANGID language : fallbacks)
        languages.push_back(MAKELCID(language, SORT_DEFAULT));
    return languages;
}

HMODULE LoadSatellite(const CString& strStem, const char* pszAbbreviation)
{
    char path[273 + 1];
    std::snprintf(path, sizeof path, "%s%s.dll", strStem.GetString(), pszAbbreviation);
    // Windows versions before Vista don't know the image-resource flag, hence the second attempt
    // as a plain data file. Both ways map the library for its resources without running its code.
    HMODULE hLibrary = ::LoadLibraryExA(path, nullptr, kLoadAsImageResource);
    if (hLibrary == nullptr)
        hLibrary = ::LoadLibraryExA(path, nullptr, LOAD_LIBRARY_AS_DATAFILE);
    return hLibrary;
}

} // namespace

CSatelliteResources::CSatelliteResources()
{
    const CString strPath = AfxGetModuleFileName();
    const std::string_view path = strPath.View();
    const size_t nSlash = path.find_last_of('\\');
    const size_t nDot = path.rfind('.');
    // A dot counts only after the last backslash, so a dot in a folder name does not cut the path.
    // "C:\app\tool.exe" becomes "C:\app\tool", and with the abbreviation DEU the library is
    // "C:\app\toolDEU.dll".
    const CString strStem(nDot != std::string_view::npos && (nSlash == std::string_view::npos || nDot > nSlash)
                              ? path.substr(0, nDot)
                              : path);
    for (const LCID lcid : PreferredLanguages()) {
        char abbreviation[16] = {};
        if (::GetLocaleInfoA(lcid, LOCALE_SABBREVLANGNAME, abbreviation, sizeof abbreviation) == 0)
            continue;
        // The member takes the result of each attempt, so after the loop it is null unless the
        // break was reached.
        if ((m_hLibrary = LoadSatellite(strStem, abbreviation)) != nullptr)
            break;
    }
    if (m_hLibrary == nullptr)
        m_hLibrary = LoadSatellite(strStem, "LOC");
    if (m_hLibrary != nullptr)
        AfxSetResourceHandle(reinterpret_cast<HINSTANCE>(m_hLibrary));
}

CSatelliteResources::~CSatelliteResources()
{
    // The handle was set only if a library loaded, so only then is it reset. Resetting comes first
    // so that the framework never holds the handle of a freed module.
    if (m_hLibrary != nullptr) {
        AfxSetResourceHandle(nullptr);
        ::FreeLibrary(m_hLibrary);
    }
}
