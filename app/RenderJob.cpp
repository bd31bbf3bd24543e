#include "RenderJob.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <AtomicWrite.h>
#include <PathParts.h>

#include "SessionFormat.h"
#include "SessionState.h"

extern char** environ;

namespace {

// The child's nice value, which it takes from the job's thread that starts it.
constexpr int kChildNice = 10;
// The descriptor the child writes its progress lines to.
constexpr int kChildProgressFd = 3;
// Enough of the child's standard error for any message it gives.
constexpr size_t kMostErrorBytes = 16 * 1024;

// A folder of the user's own for the temporary session: $XDG_RUNTIME_DIR, else $TMPDIR, else
// /tmp (where the file's own mode 0600 keeps it private).
std::string TemporaryFolder()
{
	for (const char* name : {"XDG_RUNTIME_DIR", "TMPDIR"}) {
		const char* folder = getenv(name);
		struct stat info;
		if (folder != nullptr && folder[0] == '/' && stat(folder, &info) == 0
			&& S_ISDIR(info.st_mode) && access(folder, W_OK | X_OK) == 0)
			return folder;
	}
	return "/tmp";
}

// A copy of `fd` at 10 or above, closed on exec, so that the child's own descriptors 2 and 3
// can be made from it whatever the numbers; the original is closed.
int MoveHigh(int fd)
{
	int high = fcntl(fd, F_DUPFD_CLOEXEC, 10);
	close(fd);
	return high;
}

bool StartsWith(const std::string& text, const char* start)
{
	return text.compare(0, strlen(start), start) == 0;
}

std::string Trimmed(const std::string& text)
{
	size_t first = text.find_first_not_of(" \n\r\t");
	if (first == std::string::npos)
		return "";
	size_t last = text.find_last_not_of(" \n\r\t");
	return text.substr(first, last - first + 1);
}

// What the child said went wrong: its standard error without the program's prefix; for bad
// options only the first line (the usage follows it).
std::string ChildProblem(const std::string& errors, int status)
{
	std::string text = Trimmed(errors);
	if (WIFEXITED(status) && WEXITSTATUS(status) == 2 && text.find('\n') != std::string::npos)
		text.erase(text.find('\n'));
	std::string said;
	size_t from = 0;
	while (from < text.size()) {
		size_t end = text.find('\n', from);
		std::string line = text.substr(from, end == std::string::npos ? end : end - from);
		if (StartsWith(line, "klapo: "))
			line.erase(0, 7);
		said += (said.empty() ? "" : "\n") + line;
		from = end == std::string::npos ? text.size() : end + 1;
	}
	if (!said.empty())
		return said;
	if (WIFSIGNALED(status))
		return std::string("the render was ended by ") + strsignal(WTERMSIG(status));
	return "the render ended with status " + std::to_string(WEXITSTATUS(status));
}

// What a render that succeeded warned of: the child's lines but its summary and the stems it
// wrote (counted in `stems`), without the program's prefix.
std::string ChildNotes(const std::string& errors, int32* stems)
{
	const std::string text = Trimmed(errors);
	std::string notes;
	size_t from = 0;
	while (from < text.size()) {
		size_t end = text.find('\n', from);
		std::string line = text.substr(from, end == std::string::npos ? end : end - from);
		from = end == std::string::npos ? text.size() : end + 1;
		if (!StartsWith(line, "klapo: "))
			continue;
		line.erase(0, 7);
		if (StartsWith(line, "stem "))
			(*stems)++;
		else if (!StartsWith(line, "rendered "))
			notes += (notes.empty() ? "" : "\n") + line;
	}
	return notes;
}

}  // namespace

RenderJob::RenderJob(std::string program, std::string out, std::vector<std::string> options)
	:
	fProgram(std::move(program)),
	fOut(std::move(out)),
	fOptions(std::move(options))
{
}

RenderJob::~RenderJob()
{
	Cancel();
	Wait();
}

status_t RenderJob::Start(const SessionState& state, ProgressHook progress, EndHook end,
	std::string* problem)
{
	if (fOut.empty() || fOut[0] != '/') {
		*problem = fOut + ": not an absolute path";
		return B_BAD_VALUE;
	}
	std::string path = TemporaryFolder() + "/klapo-render-XXXXXX.klapo";
	int fd = mkstemps(path.data(), 6);
	if (fd < 0) {
		*problem = "can't make a temporary session in " + TemporaryFolder() + ": "
			+ strerror(errno);
		return B_ERROR;
	}
	std::string text;
	try {
		text = FormatSession(state, FolderOf(path));
	} catch (const std::exception& error) {
		*problem = std::string("can't make the temporary session: ") + error.what();
		close(fd);
		unlink(path.c_str());
		return B_ERROR;
	}
	const bool written = WriteAll(fd, text.data(), text.size());
	const int writeError = errno;
	if (close(fd) != 0 || !written) {
		*problem = "can't write the temporary session " + path + ": " + strerror(writeError);
		unlink(path.c_str());
		return B_ERROR;
	}
	fSessionPath = path;
	fProgress = std::move(progress);
	fEnd = std::move(end);
	fThread = spawn_thread(&RenderJob::ThreadEntry, "renderJob", B_LOW_PRIORITY, this);
	if (fThread < 0 || resume_thread(fThread) != B_OK) {
		*problem = "can't start the render's thread";
		unlink(fSessionPath.c_str());
		fThread = -1;
		return B_ERROR;
	}
	return B_OK;
}

void RenderJob::Cancel()
{
	std::lock_guard<std::mutex> lock(fLock);
	fCancelled = true;
	if (fChild > 0 && !fReaped)
		kill(fChild, SIGTERM);
}

void RenderJob::Wait()
{
	if (fThread >= 0)
		wait_for_thread(fThread, nullptr);
	fThread = -1;
}

pid_t RenderJob::ChildId()
{
	std::lock_guard<std::mutex> lock(fLock);
	return fReaped ? 0 : fChild;
}

int32 RenderJob::ThreadEntry(void* data)
{
	static_cast<RenderJob*>(data)->Run();
	return 0;
}

void RenderJob::Run()
{
	// Below the program's own threads; the child inherits this thread's nice value.
	setpriority(PRIO_PROCESS, (id_t)gettid(), kChildNice);

	RenderOutcome outcome;
	int progressPipe[2] = {-1, -1};
	int errorPipe[2] = {-1, -1};
	pid_t child = -1;
	if (pipe2(progressPipe, O_CLOEXEC) != 0 || pipe2(errorPipe, O_CLOEXEC) != 0) {
		outcome.problem = std::string("can't make a pipe: ") + strerror(errno);
	} else {
		for (int* fd : {&progressPipe[0], &progressPipe[1], &errorPipe[0], &errorPipe[1]})
			*fd = MoveHigh(*fd);
		std::lock_guard<std::mutex> lock(fLock);
		if (fCancelled)
			outcome.problem = "cancelled";
		else
			child = SpawnChild(progressPipe[1], errorPipe[1], &outcome.problem);
		fChild = child > 0 ? child : 0;
	}
	for (int* fd : {&progressPipe[1], &errorPipe[1]}) {
		if (*fd >= 0)
			close(*fd);
	}

	if (child > 0) {
		std::string errors;
		Follow(progressPipe[0], errorPipe[0], &outcome, &errors);
		// Waited for without reaping first, so that Cancel never signals a reused id.
		siginfo_t info;
		while (waitid(P_PID, (id_t)child, &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
		}
		int status = 0;
		{
			std::lock_guard<std::mutex> lock(fLock);
			while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
			}
			fReaped = true;
			outcome.cancelled = fCancelled;
		}
		const bool said = outcome.done;
		outcome.done = said && WIFEXITED(status) && WEXITSTATUS(status) == 0;
		if (!outcome.done)
			outcome.problem = outcome.cancelled ? "cancelled" : ChildProblem(errors, status);
		else
			outcome.notes = ChildNotes(errors, &outcome.stems);
	}
	for (int fd : {progressPipe[0], errorPipe[0]}) {
		if (fd >= 0)
			close(fd);
	}
	unlink(fSessionPath.c_str());
	fOutcome = outcome;
	fEnded = true;
	if (fEnd)
		fEnd(fOutcome);
}

pid_t RenderJob::SpawnChild(int progressFd, int errorFd, std::string* problem)
{
	const std::string progress = std::to_string(kChildProgressFd);
	std::vector<const char*> args = {"klapo", "--render", fOut.c_str()};
	for (const std::string& option : fOptions)
		args.push_back(option.c_str());
	for (const char* arg : {"--progress-fd", progress.c_str(), "--", fSessionPath.c_str()})
		args.push_back(arg);
	args.push_back(nullptr);

	posix_spawn_file_actions_t actions;
	posix_spawn_file_actions_init(&actions);
	posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
	posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
	posix_spawn_file_actions_adddup2(&actions, errorFd, 2);
	posix_spawn_file_actions_adddup2(&actions, progressFd, kChildProgressFd);
	posix_spawn_file_actions_addclosefrom_np(&actions, kChildProgressFd + 1);

	// The program blocks its quit signals in every thread; the child takes them the default way
	// (SIGTERM ends it, as does a write to the progress pipe once nobody reads it).
	posix_spawnattr_t attributes;
	posix_spawnattr_init(&attributes);
	sigset_t none;
	sigemptyset(&none);
	posix_spawnattr_setsigmask(&attributes, &none);
	sigset_t defaults;
	sigemptyset(&defaults);
	for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGPIPE})
		sigaddset(&defaults, signal);
	posix_spawnattr_setsigdefault(&attributes, &defaults);
	posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

	pid_t child = -1;
	int error = posix_spawn(&child, fProgram.c_str(), &actions, &attributes,
		const_cast<char* const*>(args.data()), environ);
	posix_spawnattr_destroy(&attributes);
	posix_spawn_file_actions_destroy(&actions);
	if (error != 0) {
		*problem = "can't start " + fProgram + ": " + strerror(error);
		return -1;
	}
	return child;
}

void RenderJob::Follow(int progressFd, int errorFd, RenderOutcome* outcome, std::string* errors)
{
	std::string lines;
	bool sessionGone = false;
	pollfd fds[2] = {{progressFd, POLLIN, 0}, {errorFd, POLLIN, 0}};
	char buffer[4096];
	while (fds[0].fd >= 0 || fds[1].fd >= 0) {
		if (poll(fds, 2, -1) < 0) {
			if (errno == EINTR)
				continue;
			break;
		}
		for (int i = 0; i < 2; i++) {
			if (fds[i].fd < 0 || fds[i].revents == 0)
				continue;
			ssize_t got = read(fds[i].fd, buffer, sizeof(buffer));
			if (got < 0 && (errno == EINTR || errno == EAGAIN))
				continue;
			if (got <= 0) {
				fds[i].fd = -1;
				continue;
			}
			if (i == 1) {
				errors->append(buffer, std::min((size_t)got, kMostErrorBytes - std::min(
					kMostErrorBytes, errors->size())));
				continue;
			}
			lines.append(buffer, (size_t)got);
			for (size_t end; (end = lines.find('\n')) != std::string::npos; ) {
				const std::string line = lines.substr(0, end);
				lines.erase(0, end + 1);
				long long a = 0, b = 0;
				double peak = 0;
				if (sscanf(line.c_str(), "progress %lld %lld", &a, &b) == 2) {
					if (fProgress)
						fProgress(a, b);
					// The child has read its session by its first progress: the file goes
					// now, so that a program ended hard during a long render leaves none.
					if (!sessionGone)
						sessionGone = unlink(fSessionPath.c_str()) == 0 || errno == ENOENT;
				} else if (sscanf(line.c_str(), "done %lld %lf %lld", &a, &peak, &b) == 3) {
					outcome->done = true;
					outcome->frames = a;
					outcome->peak = (float)peak;
					outcome->clamped = b;
				}
			}
			// A line that never ends is nothing the child says.
			if (lines.size() > 4096)
				lines.clear();
		}
	}
}
