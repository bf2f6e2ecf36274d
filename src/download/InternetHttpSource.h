// The framework's internet layer as the source of a download: a session of its own
// per source, so that sources on several threads never share one. A download has no
// limit on its total time; stallTimeout, when given, is the longest wait for its next
// byte (else the layer's own); every request honours the options.
#pragma once

#include <chrono>
#include <memory>
#include <optional>

#include "HttpSource.h"
#include "framework/NetOptions.h"

// options: the run's proxy, headers and cookies, for every request of the source.
std::unique_ptr<CHttpSource> OpenInternetHttpSource(
    std::optional<std::chrono::milliseconds> stallTimeout = std::nullopt, const CNetOptions& options = {});
