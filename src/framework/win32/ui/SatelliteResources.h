// A satellite resource library beside the executable ("<stem><ABBR>.dll", then
// "<stem>LOC.dll"), made the framework's resource source while the object lives.
// Include <windows.h> first.
#pragma once

class CSatelliteResources {
public:
    CSatelliteResources();
    CSatelliteResources(const CSatelliteResources&) = delete;
    CSatelliteResources& operator=(const CSatelliteResources&) = delete;
    ~CSatelliteResources();

private:
    HMODULE m_hLibrary = nullptr;
};
