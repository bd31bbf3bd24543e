// One render of the program's state to a sound file beside playback (Ctrl+E): a thread of the
// job's own, at nice 10, renders a copy of the state taken at the start (render_state,
// StateRender.h) on a mixer, an offline device, a song and a player of its own, so that nothing
// it does can stall or stop live playback, and nothing live playback does reaches the render.
#pragma once

#include <SupportDefs.h>

#include <atomic>
#include <functional>
#include <string>

#include <OS.h>

#include "SessionState.h"

struct RenderOutcome {
	bool done = false;       // the file is in place
	bool cancelled = false;  // ended by Cancel (nothing is at OUT)
	int64 frames = 0;        // at 44100 Hz
	float peak = 0;          // largest magnitude
	int64 clamped = 0;       // samples that hit the clamp
	int32 stems = 0;         // stem files written (a stem folder was given)
	std::string problem;     // when not done: why
	std::string notes;       // when done: what the render warned of (a sound it couldn't read)
};

class RenderJob {
public:
	// The job's thread, with how far the render is: frames done of about `total`; at most
	// every 50 ms.
	using ProgressHook = std::function<void(int64 done, int64 total)>;
	// The job's thread, last thing, once the render has ended.
	using EndHook = std::function<void(const RenderOutcome& outcome)>;

	// `out`: the file to write (an absolute path; its name's ending gives the format).
	// `stemFolder`: where the stems go, a folder that is there and empty; none when empty.
	explicit RenderJob(std::string out, std::string stemFolder = std::string());
	// Cancels the render if it still runs and waits for the job's thread.
	~RenderJob();

	// Any thread, once. Copies `state` and starts the job's thread, which renders it. B_OK, or
	// an error (said in `problem`) with no hook ever called.
	status_t Start(const SessionState& state, ProgressHook progress, EndHook end,
		std::string* problem);
	// Any thread: the render stops at its next block; the end hook still comes, cancelled.
	void Cancel();
	// Any thread but the job's own: waits until the job's thread has ended.
	void Wait();

	// Any thread: whether the job has ended (its end hook is called or done), and then what
	// came of it.
	bool Ended() const { return fEnded; }
	const RenderOutcome& Outcome() const { return fOutcome; }

	const std::string& Out() const { return fOut; }

private:
	static int32 ThreadEntry(void* data);
	void Run();

	std::string fOut;
	std::string fStemFolder;
	SessionState fState;
	ProgressHook fProgress;
	EndHook fEnd;
	thread_id fThread = -1;
	RenderOutcome fOutcome;
	std::atomic<bool> fEnded = false;
	std::atomic<bool> fCancelled = false;
};
