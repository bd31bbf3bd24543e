#include "AtomicWrite.h"

#include "PathParts.h"
#include "PathUtil.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::atomic<AtomicRenameStep> sRenameStep{nullptr};

constexpr int kMaxLinkHops = 40;  // the kernel's own limit for one path
constexpr char kTemporarySuffix[] = ".tmp";
// What a temporary's name adds to its target's: ".<pid>.XXXXXX.tmp", the process id of at most
// nine digits.
constexpr size_t kTemporaryTail = 1 + 9 + 7 + sizeof(kTemporarySuffix) - 1;

struct Failure {
	AtomicWriteStep step;
	int error;
	std::string what;
	std::string said;  // in place of strerror(error), when set
	bool readOnly = false;
};

// The temporaries being written now, by name, for a signal handler to remove: a slot is free
// (0), being filled (1), holding a name (2) or taken by the handler (3, for good: the process
// is ending). Lock-free atomics, so a handler may look at them whatever a thread was doing.
constexpr int kTemporarySlots = 16;
struct TemporarySlot {
	std::atomic<int> state{0};
	char path[PATH_MAX + NAME_MAX + 2];
};
TemporarySlot sTemporaries[kTemporarySlots];

int RegisterTemporary(const std::string& path)
{
	if (path.size() >= sizeof(sTemporaries[0].path))
		return -1;
	for (int i = 0; i < kTemporarySlots; i++) {
		int expected = 0;
		if (!sTemporaries[i].state.compare_exchange_strong(expected, 1))
			continue;
		memcpy(sTemporaries[i].path, path.c_str(), path.size() + 1);
		sTemporaries[i].state.store(2);
		return i;
	}
	return -1;
}

void ForgetTemporary(int slot)
{
	if (slot < 0)
		return;
	int expected = 2;
	sTemporaries[slot].state.compare_exchange_strong(expected, 0);
}

// What a target is, said in words.
const char* KindOf(mode_t mode)
{
	if (S_ISFIFO(mode))
		return "a FIFO";
	if (S_ISCHR(mode))
		return "a character device";
	if (S_ISBLK(mode))
		return "a block device";
	if (S_ISSOCK(mode))
		return "a socket";
	return "not a regular file";
}

// The file a write to `path` lands in: symbolic links followed to their end, whether or not
// that end exists yet. false with errno set when a link cannot be read or the chain is too long.
bool FinalTarget(std::string path, std::string* target)
{
	for (int hop = 0; hop <= kMaxLinkHops; hop++) {
		struct stat info;
		if (lstat(path.c_str(), &info) != 0) {
			if (errno != ENOENT)
				return false;
			*target = path;
			return true;
		}
		if (!S_ISLNK(info.st_mode)) {
			*target = path;
			return true;
		}
		std::string link((size_t)info.st_size + 1, '\0');
		ssize_t length;
		while ((length = readlink(path.c_str(), link.data(), link.size())) >= (ssize_t)link.size())
			link.resize(link.size() * 2);
		if (length < 0)
			return false;
		link.resize((size_t)length);
		path = link[0] == '/' ? link : FolderOf(path) + "/" + link;
	}
	errno = ELOOP;
	return false;
}

mode_t Umask()
{
	// Reading the mask with umask() would change it for a moment under every other thread.
	mode_t mask = 022;
	FILE* status = fopen("/proc/self/status", "re");
	if (status == nullptr)
		return mask;
	char line[256];
	while (fgets(line, sizeof(line), status) != nullptr) {
		unsigned int value;
		if (sscanf(line, "Umask: %o", &value) == 1) {
			mask = (mode_t)value;
			break;
		}
	}
	fclose(status);
	return mask;
}

// "<leaf>.<pid>.XXXXXX.tmp" as this code names them, or "<leaf>.<pid>.tmp" as older builds did:
// the process id, or 0 for any other name.
pid_t TemporaryOwner(const char* name, const std::string& leaf)
{
	size_t length = strlen(name);
	size_t suffix = strlen(kTemporarySuffix);
	if (length <= leaf.size() + 1 + suffix || strncmp(name, leaf.c_str(), leaf.size()) != 0
		|| name[leaf.size()] != '.' || strcmp(name + length - suffix, kTemporarySuffix) != 0)
		return 0;
	std::string middle(name + leaf.size() + 1, length - leaf.size() - 1 - suffix);
	size_t digits = 0;
	while (digits < middle.size() && middle[digits] >= '0' && middle[digits] <= '9')
		digits++;
	if (digits == 0 || digits > 9)
		return 0;
	if (digits != middle.size() && !(middle.size() == digits + 7 && middle[digits] == '.'))
		return 0;
	return (pid_t)atol(middle.substr(0, digits).c_str());
}

// The start of a temporary's name: the target's name, cut so that the whole stays within the
// longest name a folder takes.
std::string TemporaryStem(const std::string& leaf)
{
	return leaf.substr(0, std::min(leaf.size(), (size_t)NAME_MAX - kTemporaryTail));
}

// Temporaries of this target (`stem`, TemporaryStem) whose writer is gone (killed in the middle
// of a write). A live writer's, this process's included, are left to it.
void RemoveStaleTemporaries(const std::string& folder, const std::string& stem)
{
	DIR* dir = opendir(folder.c_str());
	if (dir == nullptr)
		return;
	pid_t self = getpid();
	while (struct dirent* entry = readdir(dir)) {
		pid_t owner = TemporaryOwner(entry->d_name, stem);
		if (owner <= 0 || owner == self)
			continue;
		if (kill(owner, 0) == 0 || errno != ESRCH)
			continue;
		// Never a folder (unlinkat refuses those); a link is removed, not followed.
		unlinkat(dirfd(dir), entry->d_name, 0);
	}
	closedir(dir);
}

// rename(2) that never replaces: a name that exists (or appears) fails with EEXIST. A file
// system without RENAME_NOREPLACE gets a hard link, which fails the same way, and the
// temporary's own name goes after it.
int RenameToNewName(const char* from, const char* to)
{
	if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
		return 0;
	if (errno != EINVAL && errno != ENOSYS)
		return -1;
	if (link(from, to) != 0)
		return -1;
	unlink(from);
	return 0;
}

// Whether a write may replace what stands at `path` (its final target in `target`): nothing,
// or a regular file (a read-only one only when `replace` says so). Anything else, a FIFO, a
// device, /dev/null, is never replaced by a file.
bool MayWrite(const char* path, AtomicReplace replace, std::string* target, Failure* failure)
{
	if (!FinalTarget(path, target)) {
		*failure = {AtomicWriteStep::kCreate, errno, std::string(path), {}};
		return false;
	}
	if (LeafOf(*target).empty()) {
		*failure = {AtomicWriteStep::kCreate, EISDIR, *target, {}};
		return false;
	}
	// The kernel's own view as well: a link of /proc (/dev/stdout on a pipe) names no path.
	struct stat info;
	if (stat(path, &info) != 0 && lstat(target->c_str(), &info) != 0)
		return true;
	if (replace == AtomicReplace::kNever) {
		*failure = {AtomicWriteStep::kCreate, EEXIST, std::string(path), {}};
		return false;
	}
	if (!S_ISREG(info.st_mode)) {
		struct stat end;
		std::string what = *target == path || lstat(target->c_str(), &end) != 0
			? std::string(path) : std::string(path) + " (" + *target + ")";
		if (S_ISDIR(info.st_mode))
			*failure = {AtomicWriteStep::kReplace, EISDIR, what, {}};
		else
			*failure = {AtomicWriteStep::kCreate, EINVAL, what,
				std::string("it is ") + KindOf(info.st_mode) + ", not a regular file"};
		return false;
	}
	// Mode bits as well as access: root may write any file, but one without a single write
	// bit was meant to stay as it is.
	if (replace == AtomicReplace::kWritableOnly
		&& ((info.st_mode & 0222) == 0 || faccessat(AT_FDCWD, target->c_str(), W_OK,
			AT_EACCESS) != 0)) {
		*failure = {AtomicWriteStep::kCreate, EACCES, std::string(path), "it is read-only", true};
		return false;
	}
	return true;
}

// A temporary file being written: the final target it will replace, its own name, its
// descriptor and its slot in sTemporaries.
struct Temporary {
	std::string target;
	std::string path;
	int fd = -1;
	int slot = -1;
};

// Makes the temporary for `path` after MayWrite allowed it.
bool CreateTemporary(const char* path, AtomicReplace replace, Temporary* temporary,
	Failure* failure)
{
	if (!MayWrite(path, replace, &temporary->target, failure))
		return false;
	const std::string folder = FolderOf(temporary->target);
	// O_EXCL under mkstemp: a name planted in advance, link or not, is never opened.
	const std::string stem = TemporaryStem(LeafOf(temporary->target));
	temporary->path = folder + "/" + stem + "." + std::to_string(getpid()) + ".XXXXXX"
		+ kTemporarySuffix;
	temporary->fd = mkostemps(temporary->path.data(), (int)strlen(kTemporarySuffix), O_CLOEXEC);
	if (temporary->fd < 0) {
		*failure = {AtomicWriteStep::kCreate, errno, "a temporary file in " + folder, {}};
		temporary->path.clear();
		return false;
	}
	temporary->slot = RegisterTemporary(temporary->path);
	return true;
}

// Closes and removes the temporary, if any.
void DropTemporary(Temporary* temporary)
{
	if (temporary->fd >= 0)
		close(temporary->fd);
	if (!temporary->path.empty())
		unlink(temporary->path.c_str());
	ForgetTemporary(temporary->slot);
	*temporary = Temporary();
}

// Gives the written temporary the target's permissions, flushes it and renames it over the
// target. `recheck`: the target is checked again first, for a temporary written over a long
// time, and refused if its final target is no longer the one the temporary was made for.
// The temporary is gone afterwards either way.
bool PutInPlace(const char* path, AtomicReplace replace, bool recheck, Temporary* temporary,
	Failure* failure)
{
	std::string target;
	if (recheck && !MayWrite(path, replace, &target, failure)) {
		DropTemporary(temporary);
		return false;
	}
	if (recheck && target != temporary->target) {
		*failure = {AtomicWriteStep::kReplace, EBUSY, std::string(path),
			"it changed while the file was written"};
		DropTemporary(temporary);
		return false;
	}
	target = temporary->target;
	struct stat old;
	mode_t mode = stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode)
		? (old.st_mode & 07777) : (0644 & ~Umask());
	bool written = fchmod(temporary->fd, mode) == 0 && fsync(temporary->fd) == 0;
	int error = errno;
	if (close(temporary->fd) != 0 && written) {
		written = false;
		error = errno;
	}
	temporary->fd = -1;
	if (!written) {
		*failure = {AtomicWriteStep::kWrite, error, temporary->path, {}};
		DropTemporary(temporary);
		return false;
	}

	AtomicRenameStep step = sRenameStep.load();
	if ((replace == AtomicReplace::kNever ? &RenameToNewName : step != nullptr ? step : rename)(
			temporary->path.c_str(), target.c_str()) != 0) {
		error = errno;
		*failure = {AtomicWriteStep::kReplace, error, target, {}};
		DropTemporary(temporary);
		return false;
	}
	ForgetTemporary(temporary->slot);
	*temporary = Temporary();

	// The new name reaches the disk with the folder. A file system that cannot flush a folder
	// has still replaced the file, so that is not a failure.
	const std::string folder = FolderOf(target);
	int folderFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	if (folderFd >= 0) {
		fsync(folderFd);
		close(folderFd);
	}
	RemoveStaleTemporaries(folder, TemporaryStem(LeafOf(target)));
	return true;
}

bool Write(const char* path, const void* data, size_t length, AtomicReplace replace,
	Failure* failure)
{
	Temporary temporary;
	if (!CreateTemporary(path, replace, &temporary, failure))
		return false;
	if (!WriteAll(temporary.fd, data, length)) {
		*failure = {AtomicWriteStep::kWrite, errno, temporary.path, {}};
		DropTemporary(&temporary);
		return false;
	}
	return PutInPlace(path, replace, false, &temporary, failure);
}

}  // namespace

bool WriteAll(int fd, const void* data, size_t length)
{
	const char* bytes = static_cast<const char*>(data);
	while (length > 0) {
		ssize_t wrote = write(fd, bytes, length);
		if (wrote < 0 && errno == EINTR)
			continue;
		if (wrote <= 0)
			return false;
		bytes += wrote;
		length -= (size_t)wrote;
	}
	return true;
}

namespace {

status_t Said(const Failure& failure, std::string* reason, AtomicWriteStep* failedStep)
{
	if (reason != nullptr) {
		static const char* const kVerbs[] = {"can't create", "can't write", "can't replace"};
		const bool refused = !failure.said.empty();
		*reason = std::string(refused ? "won't write" : kVerbs[(int)failure.step]) + " "
			+ failure.what + ": " + (refused ? failure.said : strerror(failure.error));
	}
	if (failedStep != nullptr)
		*failedStep = failure.step;
	return failure.readOnly ? B_NOT_ALLOWED : status_from_errno(failure.error);
}

}  // namespace

status_t WriteFileAtomically(const char* path, const void* data, size_t length,
	std::string* reason, AtomicWriteStep* failedStep, AtomicReplace replace)
{
	Failure failure{AtomicWriteStep::kCreate, EINVAL, std::string(), {}};
	if (path == nullptr || path[0] == '\0' || (data == nullptr && length > 0)) {
		failure.what = "no file";
	} else if (Write(path, data, length, replace, &failure)) {
		return B_OK;
	}
	return Said(failure, reason, failedStep);
}

status_t CheckAtomicTarget(const char* path, AtomicReplace replace, std::string* reason)
{
	Failure failure{AtomicWriteStep::kCreate, EINVAL, "no file", {}};
	std::string target;
	if (path != nullptr && path[0] != '\0' && MayWrite(path, replace, &target, &failure))
		return B_OK;
	return Said(failure, reason, nullptr);
}

AtomicFile::~AtomicFile()
{
	Abandon();
}

status_t AtomicFile::Open(const char* path, std::string* reason, AtomicWriteStep* failedStep,
	AtomicReplace replace)
{
	Abandon();
	Failure failure{AtomicWriteStep::kCreate, EINVAL, "no file", {}};
	Temporary temporary;
	if (path == nullptr || path[0] == '\0'
		|| !CreateTemporary(path, replace, &temporary, &failure))
		return Said(failure, reason, failedStep);
	fPath = path;
	fReplace = replace;
	fTarget = temporary.target;
	fTemporary = temporary.path;
	fFd = temporary.fd;
	fSlot = temporary.slot;
	return B_OK;
}

status_t AtomicFile::Commit(std::string* reason, AtomicWriteStep* failedStep)
{
	Failure failure{AtomicWriteStep::kWrite, EBADF, "no temporary file", {}};
	if (fFd < 0)
		return Said(failure, reason, failedStep);
	Temporary temporary{fTarget, fTemporary, fFd, fSlot};
	fFd = -1;
	fSlot = -1;
	fTemporary.clear();
	if (PutInPlace(fPath.c_str(), fReplace, true, &temporary, &failure))
		return B_OK;
	return Said(failure, reason, failedStep);
}

void AtomicFile::Abandon()
{
	Temporary temporary{fTarget, fTemporary, fFd, fSlot};
	fFd = -1;
	fSlot = -1;
	fTemporary.clear();
	DropTemporary(&temporary);
}

void remove_atomic_temporaries()
{
	for (TemporarySlot& slot : sTemporaries) {
		int expected = 2;
		if (slot.state.compare_exchange_strong(expected, 3))
			unlink(slot.path);
	}
}

void SetAtomicRenameStep(AtomicRenameStep step)
{
	sRenameStep.store(step);
}
