// The lines mode: a plain line a download, for logs; no escape sequences, no width limit.
#pragma once

#include <string>

#include "ProgressSlot.h"

enum class SlotEnd { Complete, AlreadyThere, Failed, Interrupted };

namespace progress {

// "a.mp4   44%  12.0 MiB/27.0 MiB  3.2 MiB/s  0:05 left", with "  4 connections" after
// the rate while more than one fetch the file.
std::string LogLine(const CSlotView& view);
// The last line of a download: its log line and how it ended ("done", "failed", ...).
std::string EndLine(const CSlotView& view, SlotEnd end);

} // namespace progress
