/*
 * Three process-wide variables hold all the state: a container flag that is set and never cleared,
 * a flag that admits one live CShellManager at a time, and the visual manager class last chosen.
 */
#include "AppServices.h"

#include "framework/Exceptions.h"

namespace {
bool g_bControlContainer = false;
bool g_bShellManager = false;
const CRuntimeClass* g_pVisualManagerClass = nullptr;
} // namespace

const CRuntimeClass CMFCVisualManagerWindows::classCMFCVisualManagerWindows = {"CMFCVisualManagerWindows"};

void AfxEnableControlContainer(void*)
{
    g_bControlContainer = true;
}

BOOL AfxIsControlContainerEnabled()
{
    return g_bControlContainer ? TRUE : FALSE;
}

CShellManager::CShellManager()
{
    // Throws before claiming the flag; the failed object's destructor never runs, so the first
    // manager's claim stands.
    if (g_bShellManager)
        throw CUserException();
    g_bShellManager = true;
}

CShellManager::~CShellManager()
{
    g_bShellManager = false;
}

void CMFCVisualManager::SetDefaultManager(const CRuntimeClass* pRTCDefaultManager)
{
    g_pVisualManagerClass = pRTCDefaultManager;
}

const CRuntimeClass* CMFCVisualManager::GetDefaultManagerClass()
{
    return g_pVisualManagerClass;
}
