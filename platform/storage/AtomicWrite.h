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

// Whether a write may replace a regular file that has no write permission for this process
// (or no write bit at all: root can write any file, but such a file was meant to stay).
enum class AtomicReplace {
	kWritableOnly,  // refused: "it is read-only"
	kEvenReadOnly,  // replaced, as the user agreed to
	kNever,  // only a new file is made: B_FILE_EXISTS when anything has the name, even if it
	         // appears while the write goes on
};

// Any thread. Writes `length` bytes to a new temporary file (mkstemp) in the target's folder,
// flushes it to the disk, renames it over the target and flushes the folder. When `path` is a
// symbolic link (or a chain of them, dangling or not) the file written is the link's final
// target, and the link stays. A replaced file keeps its permissions; a new one gets 0644 less
// the umask. A target that exists and is not a regular file (a FIFO, a device, /dev/null, a
// folder) is never replaced: the write is refused before anything is made (CheckAtomicTarget).
// Temporary files that an earlier write left behind when its process died are removed after a
// write succeeds. B_OK, or an error with `reason` (when given) saying what failed in words and
// `failedStep` (when given) which step (kCreate for a refused target); the target is then left
// as it was, and no temporary stays.
status_t WriteFileAtomically(const char* path, const void* data, size_t length,
	std::string* reason, AtomicWriteStep* failedStep = nullptr,
	AtomicReplace replace = AtomicReplace::kWritableOnly);

// The same write for content made while it is written (a render): the temporary file is made
// first and handed out as a descriptor, and Commit puts it in place as WriteFileAtomically does.
// Until then the target stays as it was; a file abandoned (Abandon, the destructor, a failed
// Commit) or cut short by a quit signal (remove_atomic_temporaries) leaves no temporary.
// One thread at a time per object.
class AtomicFile {
public:
	AtomicFile() = default;
	~AtomicFile();
	AtomicFile(const AtomicFile&) = delete;
	AtomicFile& operator=(const AtomicFile&) = delete;

	// Refuses `path` as WriteFileAtomically would (CheckAtomicTarget), else makes the temporary
	// file next to its final target. B_OK, or an error with `reason` and `failedStep` (when
	// given) as there.
	status_t Open(const char* path, std::string* reason, AtomicWriteStep* failedStep = nullptr,
		AtomicReplace replace = AtomicReplace::kWritableOnly);
	// The temporary's descriptor (read and write, close-on-exec), -1 when none is open. The
	// caller writes, seeks and reads it as it likes, but never closes it.
	int Descriptor() const { return fFd; }
	// Where the temporary is, for messages.
	const std::string& TemporaryPath() const { return fTemporary; }
	// Flushes the temporary to the disk and renames it over the target (checked again: it may
	// have changed since Open), as WriteFileAtomically does. B_OK, or an error with `reason` and
	// `failedStep`; either way the descriptor is closed and no temporary stays.
	status_t Commit(std::string* reason, AtomicWriteStep* failedStep = nullptr);
	// Removes the temporary, if any: the target stays as it was.
	void Abandon();

private:
	std::string fPath;
	std::string fTarget;  // the final target at Open
	std::string fTemporary;
	AtomicReplace fReplace = AtomicReplace::kWritableOnly;
	int fFd = -1;
	int fSlot = -1;  // in the table remove_atomic_temporaries empties
};

// Any thread. Whether WriteFileAtomically may write `path` as it stands now, for a caller that
// has work to do before the write (a render) or a question to ask (B_NOT_ALLOWED: read-only).
// B_OK, or an error with `reason` saying why not.
status_t CheckAtomicTarget(const char* path, AtomicReplace replace, std::string* reason);

// Async-signal-safe. Removes the temporary files of the writes in progress in this process, for
// a signal handler or an emergency exit to call before the process ends; the writes then fail.
void remove_atomic_temporaries();

// Any thread. Writes all `length` bytes to `fd`, going on after interrupted and partial writes;
// false (errno saying why, when write set it) once a write fails or writes nothing.
bool WriteAll(int fd, const void* data, size_t length);

// Tests: the call that puts the temporary file in place (rename(2) unless set; nullptr restores
// it). It returns 0 or -1 with errno set, like rename, and may wait, so a test can look at the
// folder while a write is half done.
using AtomicRenameStep = int (*)(const char* from, const char* to);
void SetAtomicRenameStep(AtomicRenameStep step);
