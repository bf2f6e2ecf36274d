// Names derived from the running executable.
#pragma once

#include "CString.h"
#include "Types.h"

// Full path of the running executable. Implemented per backend.
CString AfxGetModuleFileName();

// The file name without directory and extension ("GetQuarnMusicFile").
CString AfxExeNameFromPath(const CString& strPath);

// The application name: set by the application object at start-up; until then (and in
// programs without one) the executable name.
LPCSTR AfxGetAppName();
void AfxSetAppName(const CString& strAppName);
