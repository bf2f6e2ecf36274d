// Application services that a desktop without the Windows shell has no use for. They
// keep the start-up sequence of the application and do the least it asks: no control
// container hosts anything, the shell manager serves nobody, and the visual manager
// only remembers its choice.
#pragma once

#include "WinTypes.h"

struct CRuntimeClass {
    LPCSTR m_lpszClassName;
};
#define RUNTIME_CLASS(class_name) (&class_name::class##class_name)

void AfxEnableControlContainer(void* pManager = nullptr);
BOOL AfxIsControlContainerEnabled();

// The process's one shell manager; a second one raises CUserException.
class CShellManager {
public:
    CShellManager();
    CShellManager(const CShellManager&) = delete;
    CShellManager& operator=(const CShellManager&) = delete;
    ~CShellManager();
};

class CMFCVisualManager {
public:
    static void SetDefaultManager(const CRuntimeClass* pRTCDefaultManager);
    static const CRuntimeClass* GetDefaultManagerClass();
};

class CMFCVisualManagerWindows : public CMFCVisualManager {
public:
    static const CRuntimeClass classCMFCVisualManagerWindows;
};
