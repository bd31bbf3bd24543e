// Path string helpers shared by the storage kit. Internal.
#pragma once

#include <SupportDefs.h>

#include <string>

// An absolute form of path (against the current directory) with "." and ".." parts and
// repeated or trailing '/' removed. Symbolic links are left alone. An empty string for a
// relative path when the current directory cannot be read.
std::string normalize_path(const std::string& path);

// The folder that holds a normalized absolute path ("/" for "/x"); the path "/" has none and
// gives an empty string.
std::string parent_path(const std::string& path);

// errno as a status.
status_t status_from_errno(int error);
