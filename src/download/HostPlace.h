// A download's place among its host's connections, held while it lives: a download
// beyond the host's count waits for one to end, and a stop ends the wait.
#pragma once

#include <string>

#include "HostConnections.h"
#include "StopSignal.h"

class CHostPlace {
public:
    // Raises CInterruptedException when a stop comes first.
    CHostPlace(CHostConnections& hosts, std::string strHost, const CStopSignal& stop);
    ~CHostPlace();
    CHostPlace(const CHostPlace&) = delete;
    CHostPlace& operator=(const CHostPlace&) = delete;

private:
    CHostConnections& m_hosts;
    std::string m_strHost;
};
