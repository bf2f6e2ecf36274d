#include "HostConnections.h"

#include <algorithm>

bool CHostConnections::TryAcquire(const std::string& strHost)
{
    const std::lock_guard lock(m_lock);
    Host& host = m_hosts[strHost];
    if (host.nOpen >= host.nLimit)
        return false;
    ++host.nOpen;
    return true;
}

void CHostConnections::Acquire(const std::string& strHost)
{
    const std::lock_guard lock(m_lock);
    ++m_hosts[strHost].nOpen;
}

void CHostConnections::Release(const std::string& strHost)
{
    const std::lock_guard lock(m_lock);
    Host& host = m_hosts[strHost];
    if (host.nOpen > 0)
        --host.nOpen;
}

void CHostConnections::Refused(const std::string& strHost, unsigned nOpen)
{
    const std::lock_guard lock(m_lock);
    Host& host = m_hosts[strHost];
    host.nLimit = std::clamp(nOpen, 1u, host.nLimit);
}

unsigned CHostConnections::Limit(const std::string& strHost) const
{
    const std::lock_guard lock(m_lock);
    const auto it = m_hosts.find(strHost);
    return it == m_hosts.end() ? kMostPerHost : it->second.nLimit;
}
