#include "SessionFile.h"

#include <AtomicWrite.h>
#include <SafeOpen.h>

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
	std::string text;
	std::string reason;
	status_t status = ReadRegularFile(path, kMaxSessionBytes, &text, &reason);
	if (status != B_OK) {
		*problem = status == B_NO_MEMORY ? "larger than 16 MiB" : reason;
		return B_ERROR;
	}
	return ParseSession(text, FolderOf(path), state, problem) ? B_OK : B_ERROR;
}

status_t WriteSessionFile(const char* path, const SessionState& state, std::string* reason)
{
	std::string text = FormatSession(state, FolderOf(path));
	return WriteFileAtomically(path, text.data(), text.size(), reason);
}
