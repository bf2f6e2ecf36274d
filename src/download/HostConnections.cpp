/*
 * Counts open connections by host under one lock, and extracts the host that serves as the key.
 */
#include "HostConnections.h"

#include <algorithm>

#include "framework/AsciiText.h"

std::string HostOfUrl(std::string_view url)
{
    const std::size_t nScheme = url.find("://");
    if (nScheme != std::string_view::npos)
        url.remove_prefix(nScheme + 3);
    // The path is cut off before the search for '@', so that an '@' in a path or query is not
    // taken for the end of the user name.
    url = url.substr(0, url.find_first_of("/?#"));
    const std::size_t nAt = url.rfind('@');
    if (nAt != std::string_view::npos)
        url.remove_prefix(nAt + 1);
    std::string host(url);
    for (char& ch : host)
        ch = AsciiLower(ch);
    return host;
}

bool CHostConnections::TryAcquire(const std::string& strHost)
{
    const std::lock_guard lock(m_lock);
    Host& host = m_hosts[strHost];
    // The limit can fall below the number already open, hence >= and not ==.
    if (host.nOpen >= host.nLimit)
        return false;
    ++host.nOpen;
    return true;
}

void CHostConnections::Release(const std::string& strHost)
{
    const std::lock_guard lock(m_lock);
    Host& host = m_hosts[strHost];
    if (host.nOpen > 0)
        --host.nOpen;
}

void CHostConnections::Refused(const std::string& strHost)
{
    const std::lock_guard lock(m_lock);
    Host& host = m_hosts[strHost];
    // The refused connection is itself counted in nOpen, so the others are nOpen - 1: with 5 open
    // the limit becomes 4. It never rises again and never falls below 1.
    host.nLimit = std::clamp(host.nOpen > 0 ? host.nOpen - 1 : 0u, 1u, host.nLimit);
}

unsigned CHostConnections::Limit(const std::string& strHost) const
{
    const std::lock_guard lock(m_lock);
    const auto it = m_hosts.find(strHost);
    return it == m_hosts.end() ? kMostPerHost : it->second.nLimit;
}
