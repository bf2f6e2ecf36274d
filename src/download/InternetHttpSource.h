// The framework's internet layer as the source of a download: a session of its own
// per source, so that sources on several threads never share one.
#pragma once

#include <memory>

#include "HttpSource.h"

std::unique_ptr<CHttpSource> OpenInternetHttpSource();
