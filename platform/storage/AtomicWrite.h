// Replacing a file's whole content so that a reader, a crash or a failure at any point finds
// either the old file or the new one, never a mix, and a planted link is never written through.
#pragma once

#include <SupportDefs.h>

#include <string>

// The step at which WriteFileAtomically failed.
enum class AtomicWriteStep {
	kCreate,   // no temporary file could be made next to the target
	kWrite,    // writing or flushing the temporary file
	kReplace,  // putting it in place of the target
};

// Any thread. Writes `length` bytes to a new temporary file (mkstemp) in the target's folder,
// flushes it to the disk, renames it over the target and flushes the folder. When `path` is a
// symbolic link (or a chain of them, dangling or not) the file written is the link's final
// target, and the link stays. A replaced file keeps its permissions; a new one gets 0644 less
// the umask. Temporary files that an earlier write left behind when its process died are removed
// after a write succeeds. B_OK, or an error with `reason` (when given) saying what failed in
// words and `failedStep` (when given) which step; the target is then left as it was.
status_t WriteFileAtomically(const char* path, const void* data, size_t length,
	std::string* reason, AtomicWriteStep* failedStep = nullptr);

// Any thread. Writes all `length` bytes to `fd`, going on after interrupted and partial writes;
// false (errno saying why, when write set it) once a write fails or writes nothing.
bool WriteAll(int fd, const void* data, size_t length);

// Tests: the call that puts the temporary file in place (rename(2) unless set; nullptr restores
// it). It returns 0 or -1 with errno set, like rename, and may wait, so a test can look at the
// folder while a write is half done.
using AtomicRenameStep = int (*)(const char* from, const char* to);
void SetAtomicRenameStep(AtomicRenameStep step);
