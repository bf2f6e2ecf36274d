/*
 * Holds one process-wide resource module; while it is null, the executable serves instead.
 */
#include <windows.h>

#include "ResourceHandle.h"

namespace {
HINSTANCE g_hResource = nullptr;
} // namespace

HINSTANCE AfxGetResourceHandle()
{
    return g_hResource != nullptr ? g_hResource : ::GetModuleHandleA(nullptr);
}

void AfxSetResourceHandle(HINSTANCE hResource)
{
    g_hResource = hResource;
}
