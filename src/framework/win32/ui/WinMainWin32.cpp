// The program's entry on Windows: the application object is already constructed by
// static initialisation; the framework takes over from here.
#include <windows.h>

#include "WindowsNames.h"

#include "SatelliteResources.h"
#include "framework/ui/WinApp.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR lpCmdLine, int)
{
    // No critical-error or open-file error boxes of the system's own.
    ::SetErrorMode(::SetErrorMode(0) | SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    CSatelliteResources satellite;
    return AfxWinMain(CString(lpCmdLine != nullptr ? lpCmdLine : ""));
}
