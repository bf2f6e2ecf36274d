/*
 * Derives a program name from the executable's path and keeps the application name in one global
 * string. The first query fills it from the path unless a name was set before; setting one
 * replaces whatever is there.
 */
#include "Module.h"

#include <string_view>

namespace {
CString g_strAppName;
bool g_bAppNameSet = false;
} // namespace

CString AfxExeNameFromPath(const CString& strPath)
{
    std::string_view path = strPath.View();
    const size_t nSlash = path.find_last_of("/\\");
    if (nSlash != std::string_view::npos)
        path.remove_prefix(nSlash + 1);
    const size_t nDot = path.rfind('.');
    // "/opt/a.b/tool.v2.exe" gives "tool.v2": the directory is already gone, so its dots do not
    // count.
    if (nDot != std::string_view::npos)
        path = path.substr(0, nDot);
    return CString(path);
}

LPCSTR AfxGetAppName()
{
    if (!g_bAppNameSet) {
        g_strAppName = AfxExeNameFromPath(AfxGetModuleFileName());
        g_bAppNameSet = true;
    }
    return g_strAppName.GetString();
}

void AfxSetAppName(const CString& strAppName)
{
    g_strAppName = strAppName;
    g_bAppNameSet = true;
}
