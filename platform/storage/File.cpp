#include <File.h>

#include <Entry.h>
#include <EntryRef.h>

#include "PathUtil.h"
#include "SafeOpen.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

BFile::BFile() : fFd(-1), fMode(0), fStatus(B_NO_INIT)
{
}

BFile::BFile(const char* path, uint32 openMode) : fFd(-1), fMode(0), fStatus(B_NO_INIT)
{
	SetTo(path, openMode);
}

BFile::BFile(const entry_ref* ref, uint32 openMode) : fFd(-1), fMode(0), fStatus(B_NO_INIT)
{
	SetTo(ref, openMode);
}

BFile::BFile(const BEntry* entry, uint32 openMode) : fFd(-1), fMode(0), fStatus(B_NO_INIT)
{
	SetTo(entry, openMode);
}

BFile::~BFile()
{
	Unset();
}

status_t BFile::SetTo(const char* path, uint32 openMode)
{
	Unset();
	if (path == nullptr || path[0] == '\0') {
		fStatus = B_BAD_VALUE;
		return fStatus;
	}
	int flags;
	switch (openMode & B_ACCESS_MODE_MASK) {
		case B_READ_ONLY: flags = O_RDONLY; break;
		case B_WRITE_ONLY: flags = O_WRONLY; break;
		case B_READ_WRITE: flags = O_RDWR; break;
		default:
			fStatus = B_BAD_VALUE;
			return fStatus;
	}
	if (openMode & B_CREATE_FILE)
		flags |= O_CREAT;
	if ((openMode & B_CREATE_FILE) && (openMode & B_FAIL_IF_EXISTS))
		flags |= O_EXCL;
	if (openMode & B_ERASE_FILE)
		flags |= O_TRUNC;
	if (openMode & B_OPEN_AT_END)
		flags |= O_APPEND;
	// Checked on the descriptor: a FIFO or device at the path neither blocks nor gets used.
	int fd = OpenRegularFileWithFlags(path, flags, 0644, nullptr);
	if (fd < 0) {
		fStatus = status_from_errno(errno);
		return fStatus;
	}
	fFd = fd;
	fMode = openMode;
	fStatus = B_OK;
	return B_OK;
}

status_t BFile::SetTo(const entry_ref* ref, uint32 openMode)
{
	if (ref == nullptr || ref->path() == nullptr) {
		Unset();
		fStatus = B_BAD_VALUE;
		return fStatus;
	}
	return SetTo(ref->path(), openMode);
}

status_t BFile::SetTo(const BEntry* entry, uint32 openMode)
{
	entry_ref ref;
	if (entry == nullptr || entry->GetRef(&ref) != B_OK) {
		Unset();
		fStatus = B_BAD_VALUE;
		return fStatus;
	}
	return SetTo(&ref, openMode);
}

void BFile::Unset()
{
	if (fFd >= 0)
		close(fFd);
	fFd = -1;
	fMode = 0;
	fStatus = B_NO_INIT;
}

status_t BFile::InitCheck() const
{
	return fStatus;
}

bool BFile::IsReadable() const
{
	uint32 access = fMode & B_ACCESS_MODE_MASK;
	return fFd >= 0 && (access == B_READ_ONLY || access == B_READ_WRITE);
}

bool BFile::IsWritable() const
{
	uint32 access = fMode & B_ACCESS_MODE_MASK;
	return fFd >= 0 && (access == B_WRITE_ONLY || access == B_READ_WRITE);
}

namespace {

// Retries a system call interrupted by a signal.
template <typename Call>
ssize_t Retry(Call call)
{
	ssize_t result;
	do {
		result = call();
	} while (result < 0 && errno == EINTR);
	return result < 0 ? (ssize_t)status_from_errno(errno) : result;
}

}  // namespace

ssize_t BFile::Read(void* buffer, size_t size)
{
	if (fFd < 0)
		return B_NO_INIT;
	if (buffer == nullptr)
		return B_BAD_VALUE;
	return Retry([&] { return read(fFd, buffer, size); });
}

ssize_t BFile::Write(const void* buffer, size_t size)
{
	if (fFd < 0)
		return B_NO_INIT;
	if (buffer == nullptr)
		return B_BAD_VALUE;
	return Retry([&] { return write(fFd, buffer, size); });
}

ssize_t BFile::ReadAt(off_t position, void* buffer, size_t size)
{
	if (fFd < 0)
		return B_NO_INIT;
	if (buffer == nullptr || position < 0)
		return B_BAD_VALUE;
	return Retry([&] { return pread(fFd, buffer, size, position); });
}

ssize_t BFile::WriteAt(off_t position, const void* buffer, size_t size)
{
	if (fFd < 0)
		return B_NO_INIT;
	if (buffer == nullptr || position < 0)
		return B_BAD_VALUE;
	return Retry([&] { return pwrite(fFd, buffer, size, position); });
}

off_t BFile::Seek(off_t position, uint32 seekMode)
{
	if (fFd < 0)
		return B_NO_INIT;
	if (seekMode != SEEK_SET && seekMode != SEEK_CUR && seekMode != SEEK_END)
		return B_BAD_VALUE;
	off_t result = lseek(fFd, position, (int)seekMode);
	return result < 0 ? (off_t)status_from_errno(errno) : result;
}

off_t BFile::Position() const
{
	if (fFd < 0)
		return B_NO_INIT;
	off_t result = lseek(fFd, 0, SEEK_CUR);
	return result < 0 ? (off_t)status_from_errno(errno) : result;
}

status_t BFile::SetSize(off_t size)
{
	if (fFd < 0)
		return B_NO_INIT;
	if (size < 0)
		return B_BAD_VALUE;
	if (ftruncate(fFd, size) != 0)
		return status_from_errno(errno);
	return B_OK;
}

status_t BFile::GetSize(off_t* size) const
{
	if (fFd < 0)
		return B_NO_INIT;
	if (size == nullptr)
		return B_BAD_VALUE;
	struct stat info;
	if (fstat(fFd, &info) != 0)
		return status_from_errno(errno);
	*size = info.st_size;
	return B_OK;
}

status_t BFile::Sync()
{
	if (fFd < 0)
		return B_NO_INIT;
	if (fsync(fFd) != 0)
		return status_from_errno(errno);
	return B_OK;
}
