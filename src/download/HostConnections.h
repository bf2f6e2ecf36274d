// How many connections a run has open to each host, so that the files fetched side by
// side never open more than a host allows: at most kMostPerHost, and fewer once the host
// has refused one. Shared by every download of a run; any thread.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "framework/Threads.h"

// The host (and port) a URL names, lower case: what connections are counted by.
std::string HostOfUrl(std::string_view url);

class CHostConnections {
public:
    static constexpr unsigned kMostPerHost = 16;

    // Takes a place for one more connection to strHost; false when the host has as many
    // as it may have.
    bool TryAcquire(const std::string& strHost);
    void Release(const std::string& strHost);
    // The host refused one of the connections that hold a place: it gets no more than
    // the others for the rest of the run (never fewer than one).
    void Refused(const std::string& strHost);
    unsigned Limit(const std::string& strHost) const;

private:
    struct Host {
        unsigned nOpen = 0;
        unsigned nLimit = kMostPerHost;
    };
    mutable CCriticalSection m_lock;
    std::map<std::string, Host> m_hosts;
};
