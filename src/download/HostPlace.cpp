/*
 * Ties a counted connection place to an object's lifetime.
 */
#include "HostPlace.h"

#include <chrono>
#include <utility>

#include "DownloadErrors.h"

CHostPlace::CHostPlace(CHostConnections& hosts, std::string strHost, const CStopSignal& stop)
    : m_hosts(hosts), m_strHost(std::move(strHost))
{
    // Tries again every 100 ms. If this throws, the destructor does not run, so no place is
    // released that was never taken.
    while (!m_hosts.TryAcquire(m_strHost)) {
        if (stop.WaitFor(std::chrono::milliseconds(100)))
            throw CInterruptedException();
    }
}

CHostPlace::~CHostPlace()
{
    m_hosts.Release(m_strHost);
}
