// The options that shape every request, checked before any is sent: extra header
// lines, the Referer, the proxy and the cookie file. Each check gives its problem in
// the run's language (UTF-8), empty when there is none.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "framework/CookieJar.h"

std::string CheckHeaderOption(const std::string& line);
std::string CheckRefererOption(const std::string& url);
// Never repeats the URL: it may hold the proxy's credentials.
std::string CheckProxyOption(const std::string& url);
// Reads the cookie file into pJar; the problem names the file, and the line it cannot read.
std::string LoadCookieFile(const std::string& path, std::shared_ptr<const CCookieJar>& pJar);

// Whether one of the "Name: value" lines names the header.
bool HasHeader(const std::vector<std::string>& lines, std::string_view name);
