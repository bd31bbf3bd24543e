#include "SessionFile.h"

#include <AtomicWrite.h>
#include <PathParts.h>
#include <SafeOpen.h>

#include <exception>

#include "SessionFormat.h"

namespace {

// The folder sound paths are taken from. Callers pass absolute paths; for one without a '/'
// there is none (an empty folder leaves the sound paths as they are written), not ".", which
// would turn every relative sound path into "./name".
std::string SoundFolderOf(const std::string& path)
{
	return path.find('/') == std::string::npos ? std::string() : FolderOf(path);
}

}  // namespace

status_t ReadSessionFile(const char* path, SessionState* state, std::string* problem)
{
	std::string text;
	std::string reason;
	status_t status = ReadRegularFile(path, kMaxSessionBytes, &text, &reason);
	if (status != B_OK) {
		*problem = status == B_NO_MEMORY ? "larger than 16 MiB" : reason;
		return B_ERROR;
	}
	return ParseSession(text, SoundFolderOf(path), state, problem) ? B_OK : B_ERROR;
}

status_t WriteSessionFile(const char* path, const SessionState& state, std::string* reason,
	AtomicReplace replace)
{
	// Nothing the writer meets may end the program: whatever it throws is a save that failed.
	std::string text;
	try {
		text = FormatSession(state, SoundFolderOf(path));
	} catch (const std::exception& error) {
		if (reason != nullptr)
			*reason = std::string("can't make the session's text: ") + error.what();
		return B_ERROR;
	}
	return WriteFileAtomically(path, text.data(), text.size(), reason, nullptr, replace);
}
