#include "SafeOpen.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int Refuse(int fd, int error, const char* why, std::string* reason)
{
	if (fd >= 0)
		close(fd);
	if (reason != nullptr)
		*reason = why != nullptr ? why : strerror(error);
	errno = error;
	return -1;
}

}  // namespace

int OpenRegularFileWithFlags(const char* path, int flags, int createMode, std::string* reason)
{
	if (path == nullptr || path[0] == '\0')
		return Refuse(-1, ENOENT, nullptr, reason);
	// O_NONBLOCK only for the open itself: a FIFO then opens at once instead of waiting for a
	// writer, and O_NOCTTY keeps a terminal from becoming ours.
	int fd;
	do {
		fd = open(path, flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, createMode);
	} while (fd < 0 && errno == EINTR);
	if (fd < 0)
		return Refuse(-1, errno, nullptr, reason);

	struct stat info;
	if (fstat(fd, &info) != 0)
		return Refuse(fd, errno, nullptr, reason);
	if (S_ISDIR(info.st_mode))
		return Refuse(fd, EISDIR, "is a directory", reason);
	if (!S_ISREG(info.st_mode))
		return Refuse(fd, EINVAL, "is not a regular file", reason);

	int status = fcntl(fd, F_GETFL);
	if (status < 0 || fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0)
		return Refuse(fd, errno, nullptr, reason);
	return fd;
}

int OpenRegularFile(const char* path, std::string* reason)
{
	return OpenRegularFileWithFlags(path, O_RDONLY, 0, reason);
}

status_t ReadRegularFile(const char* path, size_t limit, std::string* bytes, std::string* reason)
{
	int fd = OpenRegularFile(path, reason);
	if (fd < 0)
		return B_ERROR;
	struct stat info;
	if (fstat(fd, &info) != 0) {
		if (reason != nullptr)
			*reason = strerror(errno);
		close(fd);
		return B_ERROR;
	}
	if ((size_t)info.st_size > limit) {
		close(fd);
		return B_NO_MEMORY;
	}
	// The size is only a hint: a file that grows while it is read is still cut past the limit.
	std::string& text = *bytes;
	text.resize((size_t)info.st_size + 1);
	size_t got = 0;
	for (;;) {
		if (got == text.size()) {
			if (text.size() > limit)
				break;
			text.resize(std::min(text.size() * 2, limit + 1));
		}
		ssize_t n = read(fd, text.data() + got, text.size() - got);
		if (n < 0 && errno == EINTR)
			continue;
		if (n < 0) {
			if (reason != nullptr)
				*reason = strerror(errno);
			close(fd);
			return B_ERROR;
		}
		if (n == 0)
			break;
		got += (size_t)n;
	}
	close(fd);
	if (got > limit)
		return B_NO_MEMORY;
	text.resize(got);
	return B_OK;
}
