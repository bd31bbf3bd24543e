#include "SessionFile.h"

#include <AtomicWrite.h>
#include <SafeOpen.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "SessionFormat.h"

std::string FolderOf(const std::string& path)
{
	size_t slash = path.find_last_of('/');
	if (slash == std::string::npos)
		return std::string();
	return slash == 0 ? "/" : path.substr(0, slash);
}

status_t ReadSessionFile(const char* path, SessionState* state, std::string* problem)
{
	std::string reason;
	int fd = OpenRegularFile(path, &reason);
	if (fd < 0) {
		*problem = reason;
		return B_ERROR;
	}
	struct stat info;
	if (fstat(fd, &info) != 0 || (size_t)info.st_size > kMaxSessionBytes) {
		*problem = "larger than 16 MiB";
		close(fd);
		return B_ERROR;
	}
	// The size is only a hint: a file that grows while it is read is still cut at the limit.
	std::string text;
	text.resize((size_t)info.st_size + 1);
	size_t got = 0;
	for (;;) {
		if (got == text.size()) {
			if (text.size() > kMaxSessionBytes)
				break;
			text.resize(std::min(text.size() * 2, kMaxSessionBytes + 1));
		}
		ssize_t n = read(fd, text.data() + got, text.size() - got);
		if (n < 0 && errno == EINTR)
			continue;
		if (n < 0) {
			*problem = strerror(errno);
			close(fd);
			return B_ERROR;
		}
		if (n == 0)
			break;
		got += (size_t)n;
	}
	close(fd);
	if (got > kMaxSessionBytes) {
		*problem = "larger than 16 MiB";
		return B_ERROR;
	}
	text.resize(got);
	return ParseSession(text, FolderOf(path), state, problem) ? B_OK : B_ERROR;
}

status_t WriteSessionFile(const char* path, const SessionState& state, std::string* reason)
{
	std::string text = FormatSession(state, FolderOf(path));
	return WriteFileAtomically(path, text.data(), text.size(), reason);
}
