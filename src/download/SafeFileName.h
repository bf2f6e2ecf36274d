// The local file name a media link is saved under: the link's last path segment (the
// reference's last segment and ".mp4"), made safe to create inside the output folder.
#pragma once

#include "framework/CString.h"
#include "framework/FileSystem.h"

constexpr int kMaxFileNameBytes = 200;
constexpr const char* kMediaSuffix = ".mp4";

// strMediaLink is in the code page in force. The name never holds '/', '\\', NUL or a
// control character, never starts with '.', ends in ".mp4" and has at most
// kMaxFileNameBytes bytes, cut at a character start; fewer where the folder leaves less
// room (rules.nMaxNameBytes) for the longest file of a download, NAME.part.validator.
// Under Windows rules it holds none of <>:"|?* and no device name; with converted names
// its bytes are in the file system's code page (AfxToFileSystemName). A segment that
// leaves nothing is "track".
CString MakeSafeFileName(const CString& strMediaLink, const FileNameRules& rules);

// strStem (a safe name without ".mp4", in the file system's code page), then strTail,
// then ".mp4", with strStem cut at a character start so that the whole fits into
// kMaxFileNameBytes and the folder's room.
CString FitFileName(const CString& strStem, const CString& strTail, const FileNameRules& rules);
