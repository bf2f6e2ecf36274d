// What the names of a download's files add to its final name while it is under way; the
// record's is the longer, so it sets how long a final name may be.
#pragma once

#include <string_view>

constexpr std::string_view kPartSuffix = ".part";
constexpr std::string_view kRecordSuffix = ".part.validator";
// A new record is written under this name and then takes the record's, so that a crash
// never leaves half a record; shorter than the record's suffix.
constexpr std::string_view kRecordUpdateSuffix = ".part.next";
