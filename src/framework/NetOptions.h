// What the user asks of every request of a session: a proxy, extra headers, cookies.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

class CCookieJar;

struct CNetOptions {
    // Unset: the environment's proxy (Linux) or the system's (Windows). Empty: none. Else
    // an http proxy URL, credentials allowed, for every request.
    std::optional<std::string> strProxy;
    // "Name: value" lines added to every request of the session, already checked.
    std::vector<std::string> headers;
    // The cookies that go with every request by the cookie rules; null: none.
    std::shared_ptr<const CCookieJar> pCookies;
};
