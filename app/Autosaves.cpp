#include "Autosaves.h"

#include <SafeOpen.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "SessionFile.h"
#include "SessionFileName.h"

namespace {

const char* const kAutosavePrefix = "autosave-";
const char* const kAutosaveSuffix = kSessionEnding;
const char* const kMarkPrefix = "running-";
// The one autosave that older builds shared between runs: recovered as a clean end's, and left
// where it is.
const char* const kSharedAutosave = "autosave.klapo";
// A mark holds a session's path; one longer than this is not read whole.
const size_t kMarkLimit = 64 * 1024;

bool StartsWith(const std::string& text, const char* start)
{
	return text.compare(0, strlen(start), start) == 0;
}

bool EndsWith(const std::string& text, const char* end)
{
	size_t length = strlen(end);
	return text.size() >= length && text.compare(text.size() - length, length, end) == 0;
}

// The ID of a run: when it started (UTC) and its process, so that names sort by age and two
// runs never share one; a count tells apart the runs of one process (tests make several).
std::string NewRunId()
{
	static std::atomic<int> sRuns{0};
	time_t now = time(nullptr);
	tm utc;
	gmtime_r(&now, &utc);
	char id[96];
	size_t length = strftime(id, sizeof(id), "%Y%m%d-%H%M%S", &utc);
	snprintf(id + length, sizeof(id) - length, "-%ld", (long)getpid());
	int run = sRuns.fetch_add(1);
	std::string result = id;
	if (run > 0)
		result += "-" + std::to_string(run);
	return result;
}

// The folder and every one above it; B_OK once `path` is a folder.
status_t MakeFolders(const std::string& path, std::string* reason)
{
	for (size_t slash = path.find('/', 1); ; slash = path.find('/', slash + 1)) {
		mkdir(path.substr(0, slash).c_str(), 0755);
		if (slash == std::string::npos)
			break;
	}
	struct stat info;
	if (stat(path.c_str(), &info) != 0) {
		*reason = "can't make the folder " + path + ": " + strerror(errno);
		return B_ERROR;
	}
	if (!S_ISDIR(info.st_mode)) {
		*reason = path + " is not a folder";
		return B_ERROR;
	}
	return B_OK;
}

// Whether the mark at `path` is one that no living run holds: a run holds its mark locked
// from before it has its name until the run ends.
bool MarkOfDeadRun(const std::string& path)
{
	int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
	if (fd < 0)
		return false;
	bool dead = false;
	struct stat held;
	struct stat named;
	if (flock(fd, LOCK_SH | LOCK_NB) == 0) {
		// A clean end may have removed it since it was opened.
		dead = fstat(fd, &held) == 0 && S_ISREG(held.st_mode)
			&& stat(path.c_str(), &named) == 0 && named.st_ino == held.st_ino
			&& named.st_dev == held.st_dev;
		flock(fd, LOCK_UN);
	}
	close(fd);
	return dead;
}

std::string ReadMark(const std::string& path)
{
	std::string bytes;
	if (ReadRegularFile(path.c_str(), kMarkLimit, &bytes, nullptr) != B_OK)
		return std::string();
	return bytes;
}

bool Newer(const Autosaves::Left& a, const Autosaves::Left& b)
{
	if (a.saved.tv_sec != b.saved.tv_sec)
		return a.saved.tv_sec > b.saved.tv_sec;
	if (a.saved.tv_nsec != b.saved.tv_nsec)
		return a.saved.tv_nsec > b.saved.tv_nsec;
	return a.path > b.path;
}

}  // namespace

std::string Autosaves::UsersFolder()
{
	const char* state = getenv("XDG_STATE_HOME");
	if (state != nullptr && state[0] == '/')
		return std::string(state) + "/klapo";
	const char* home = getenv("HOME");
	if (home != nullptr && home[0] == '/')
		return std::string(home) + (EndsWith(home, "/") ? "" : "/") + ".local/state/klapo";
	return std::string();
}

Autosaves::Autosaves(const std::string& folder)
	:
	fFolder(folder),
	fId(NewRunId()),
	fMarkFd(-1)
{
	if (!fFolder.empty()) {
		fPath = fFolder + "/" + kAutosavePrefix + fId + kAutosaveSuffix;
		fMark = fFolder + "/" + kMarkPrefix + fId;
	}
}

Autosaves::~Autosaves()
{
	if (fMarkFd >= 0)
		close(fMarkFd);
}

status_t Autosaves::Write(const SessionState& state, const std::string& session,
	std::string* reason)
{
	std::string ignored;
	if (reason == nullptr)
		reason = &ignored;
	if (fFolder.empty()) {
		*reason = "neither XDG_STATE_HOME nor HOME is set";
		return B_ERROR;
	}
	bool first = fMarkFd < 0;
	if (first) {
		if (MakeFolders(fFolder, reason) != B_OK)
			return B_ERROR;
		// Locked under a name of its own before it is named as a mark, so that no other run
		// ever sees this run's mark unheld.
		std::string unnamed = fMark + ".new";
		int fd = open(unnamed.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
		if (fd < 0) {
			*reason = "can't make " + unnamed + ": " + strerror(errno);
			return B_ERROR;
		}
		if (flock(fd, LOCK_EX | LOCK_NB) != 0 || rename(unnamed.c_str(), fMark.c_str()) != 0) {
			*reason = "can't make " + fMark + ": " + strerror(errno);
			close(fd);
			unlink(unnamed.c_str());
			return B_ERROR;
		}
		fMarkFd = fd;
	}
	// What the alert at the next start names; a short write only shortens that name.
	if (ftruncate(fMarkFd, 0) == 0 && !session.empty()) {
		ssize_t wrote = pwrite(fMarkFd, session.data(), session.size(), 0);
		(void)wrote;
	}
	if (WriteSessionFile(fPath.c_str(), state, reason) != B_OK)
		return B_ERROR;
	if (first)
		Prune();
	return B_OK;
}

void Autosaves::Finish()
{
	if (fMarkFd < 0)
		return;
	unlink(fMark.c_str());
	close(fMarkFd);
	fMarkFd = -1;
}

std::vector<Autosaves::Left> Autosaves::Dead() const
{
	std::vector<Left> unclean;
	std::vector<Left> clean;
	DIR* dir = fFolder.empty() ? nullptr : opendir(fFolder.c_str());
	if (dir == nullptr)
		return unclean;
	while (dirent* entry = readdir(dir)) {
		std::string name = entry->d_name;
		bool shared = name == kSharedAutosave;
		if (!shared && (!StartsWith(name, kAutosavePrefix) || !EndsWith(name, kAutosaveSuffix)))
			continue;
		std::string id = shared ? std::string() : name.substr(strlen(kAutosavePrefix),
			name.size() - strlen(kAutosavePrefix) - strlen(kAutosaveSuffix));
		if ((!shared && id.empty()) || id == fId)
			continue;
		Left left;
		left.path = fFolder + "/" + name;
		struct stat info;
		if (lstat(left.path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
			continue;
		left.saved = info.st_mtim;
		std::string mark = fFolder + "/" + kMarkPrefix + id;
		if (!shared && access(mark.c_str(), F_OK) == 0) {
			// A run that is still going.
			if (!MarkOfDeadRun(mark))
				continue;
			left.mark = mark;
			left.session = ReadMark(mark);
			unclean.push_back(left);
		} else {
			clean.push_back(left);
		}
	}
	closedir(dir);
	std::sort(unclean.begin(), unclean.end(), Newer);
	std::sort(clean.begin(), clean.end(), Newer);
	unclean.insert(unclean.end(), clean.begin(), clean.end());
	return unclean;
}

void Autosaves::Recovered(const Left& left)
{
	if (!left.mark.empty() && MarkOfDeadRun(left.mark))
		unlink(left.mark.c_str());
}

void Autosaves::Discard(const Left& left)
{
	if (!left.mark.empty() && !MarkOfDeadRun(left.mark))
		return;
	unlink(left.path.c_str());
	if (!left.mark.empty())
		unlink(left.mark.c_str());
}

void Autosaves::Prune()
{
	size_t kept = 0;
	for (const Left& left : Dead()) {
		if (left.Unclean() || left.path == fFolder + "/" + kSharedAutosave)
			continue;
		if (++kept > kKept)
			unlink(left.path.c_str());
	}
	// Marks of dead runs that never got to write their autosave.
	DIR* dir = fFolder.empty() ? nullptr : opendir(fFolder.c_str());
	if (dir == nullptr)
		return;
	while (dirent* entry = readdir(dir)) {
		std::string name = entry->d_name;
		if (!StartsWith(name, kMarkPrefix) || EndsWith(name, ".new"))
			continue;
		std::string id = name.substr(strlen(kMarkPrefix));
		// Older builds named a mark by the process alone and kept one shared autosave.
		if (id == fId || id.find('-') == std::string::npos)
			continue;
		std::string autosave = fFolder + "/" + kAutosavePrefix + id + kAutosaveSuffix;
		std::string mark = fFolder + "/" + name;
		if (access(autosave.c_str(), F_OK) != 0 && MarkOfDeadRun(mark))
			unlink(mark.c_str());
	}
	closedir(dir);
}
