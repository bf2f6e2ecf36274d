// Where the framework takes its resources from: the executable, or a satellite
// resource library found at start-up. Include <windows.h> first.
#pragma once

HINSTANCE AfxGetResourceHandle();
void AfxSetResourceHandle(HINSTANCE hResource);
