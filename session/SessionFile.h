// Session files on disk: read once through one descriptor (a regular file, at most 16 MiB),
// written atomically (a temporary file beside it, flushed, renamed over the old one).
#pragma once

#include <AtomicWrite.h>
#include <SupportDefs.h>

#include <string>

#include "SessionState.h"

static constexpr size_t kMaxSessionBytes = 16 * 1024 * 1024;

// Any thread. Reads the session at `path` (absolute) into `state`; relative sound paths are
// taken from the file's folder. B_OK, or an error with the first problem in `problem` and
// `state` unchanged.
status_t ReadSessionFile(const char* path, SessionState* state, std::string* problem);

// Any thread. Writes `state` to `path` (absolute); sounds below its folder are written
// relative to it. B_OK, or an error with the reason in `reason` and the old file left intact;
// nothing it meets throws out of it. A read-only file is replaced only with kEvenReadOnly.
status_t WriteSessionFile(const char* path, const SessionState& state, std::string* reason,
	AtomicReplace replace = AtomicReplace::kWritableOnly);
