// One render of the program's state to a sound file beside playback: the state goes into a
// private temporary session (mode 0600, removed when the render ends) and this same program's
// `--render` plays it in a child process (posix_spawn with an argument vector, no shell) at
// nice 10. The child has its own copy of the tracks, its own voices and its own mixer, so
// nothing it does can stall or stop live playback. A thread of the job's own reads the
// child's progress lines (--progress-fd) and its standard error.
#pragma once

#include <SupportDefs.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <OS.h>

struct SessionState;

struct RenderOutcome {
	bool done = false;       // the file is in place
	bool cancelled = false;  // ended by Cancel (nothing is at OUT)
	int64 frames = 0;        // at 44100 Hz
	float peak = 0;          // largest magnitude
	int64 clamped = 0;       // samples that hit the clamp
	int32 stems = 0;         // stem files written (--stems among the options)
	std::string problem;     // when not done: why, in the child's own words where it said
	std::string notes;       // when done: what the child warned of (a sound it couldn't read)
};

class RenderJob {
public:
	// The job's thread, with how far the render is: frames done of about `total`.
	using ProgressHook = std::function<void(int64 done, int64 total)>;
	// The job's thread, last thing, once the child has ended and the session is removed.
	using EndHook = std::function<void(const RenderOutcome& outcome)>;

	// `program`: the klapo to run ("/proc/self/exe" in the program). `out`: the file to write,
	// handed to the child as one argument. `options`: more options for --render.
	RenderJob(std::string program, std::string out, std::vector<std::string> options = {});
	// Ends the child if it still runs and waits for the job's thread.
	~RenderJob();

	// Any thread, once. Writes `state` to the temporary session and starts the job's thread,
	// which starts the child. B_OK, or an error (said in `problem`) with no hook ever called.
	status_t Start(const SessionState& state, ProgressHook progress, EndHook end,
		std::string* problem);
	// Any thread: ends the child (SIGTERM); the end hook still comes, cancelled.
	void Cancel();
	// Any thread but the job's own: waits until the job's thread has ended.
	void Wait();

	// Any thread: whether the job has ended (its end hook is called or done), and then what
	// came of it.
	bool Ended() const { return fEnded; }
	const RenderOutcome& Outcome() const { return fOutcome; }

	const std::string& Out() const { return fOut; }
	// The temporary session while the job runs, and the child's id once it runs (0 before);
	// for tests.
	const std::string& SessionPath() const { return fSessionPath; }
	pid_t ChildId();

private:
	static int32 ThreadEntry(void* data);
	void Run();
	// Starts the child; its id, or -1 with the reason in `problem`.
	pid_t SpawnChild(int progressFd, int errorFd, std::string* problem);
	// Reads both pipes to their end; progress lines go to the hook as they come.
	void Follow(int progressFd, int errorFd, RenderOutcome* outcome, std::string* errors);

	std::string fProgram;
	std::string fOut;
	std::vector<std::string> fOptions;
	std::string fSessionPath;
	ProgressHook fProgress;
	EndHook fEnd;
	thread_id fThread = -1;
	RenderOutcome fOutcome;
	std::atomic<bool> fEnded = false;

	// Guards the child's id against a signal sent after it was reaped (and the id reused).
	std::mutex fLock;
	pid_t fChild = 0;
	bool fReaped = false;
	bool fCancelled = false;
};
