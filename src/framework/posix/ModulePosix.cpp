/*
 * Asks /proc/self/exe for the running program's path; a failure gives an empty string.
 */
#include "framework/Module.h"

#include <climits>
#include <unistd.h>

CString AfxGetModuleFileName()
{
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path);
    // readlink writes no terminating NUL, so the length has to be passed on.
    return n > 0 ? CString(path, static_cast<int>(n)) : CString();
}
