// What a run asks of every request beyond the defaults: the proxy, header lines of its
// own and the user's cookies. Pages and downloads of one run share them.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

class CCookieJar;

struct CNetOptions {
    // Unset: the environment's proxy settings (POSIX) or the system's (Windows). Empty:
    // no proxy at all. Otherwise an http proxy's URL, which may carry credentials.
    std::optional<std::string> strProxy;
    // "Name: value" lines added to every request, checked by whoever made them.
    std::vector<std::string> headers;
    // Sent by the cookie rules with every request, each redirect included; null: none.
    std::shared_ptr<const CCookieJar> pCookies;
};
