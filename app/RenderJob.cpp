#include "RenderJob.h"

#include <cstring>
#include <sys/resource.h>
#include <vector>
#include <unistd.h>

#include <SoundWriter.h>

#include "StateRender.h"

namespace {

// Below the program's own threads, whose priorities the system takes first.
constexpr int kRenderNice = 10;
constexpr bigtime_t kProgressInterval = 50000;

bool StartsWith(const std::string& text, const char* start)
{
	return text.compare(0, strlen(start), start) == 0;
}

}  // namespace

RenderJob::RenderJob(std::string out, std::string stemFolder)
	:
	fOut(std::move(out)),
	fStemFolder(std::move(stemFolder))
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
	fState = state;
	fProgress = std::move(progress);
	fEnd = std::move(end);
	fThread = spawn_thread(&RenderJob::ThreadEntry, "renderJob", B_LOW_PRIORITY, this);
	if (fThread < 0 || resume_thread(fThread) != B_OK) {
		*problem = "can't start the render's thread";
		fThread = -1;
		return B_ERROR;
	}
	return B_OK;
}

void RenderJob::Cancel()
{
	fCancelled = true;
}

void RenderJob::Wait()
{
	if (fThread >= 0)
		wait_for_thread(fThread, nullptr);
	fThread = -1;
}

int32 RenderJob::ThreadEntry(void* data)
{
	static_cast<RenderJob*>(data)->Run();
	return 0;
}

void RenderJob::Run()
{
	setpriority(PRIO_PROCESS, (id_t)gettid(), kRenderNice);

	RenderOutcome outcome;
	// What the render says: warnings on the way (kept as notes), or why it failed.
	std::vector<std::string> said;
	RenderOrder order;
	order.state = fState;
	order.out = fOut;
	order.shownOut = fOut;
	RenderHooks hooks;
	hooks.say = [&](const std::string& line) { said.push_back(line); };
	// At most every 50 ms: a window's queue is not flooded with a message a buffer.
	bigtime_t lastProgress = 0;
	hooks.progress = [&](int64 done, int64 total) {
		const bigtime_t now = system_time();
		if (!fProgress || now - lastProgress < kProgressInterval)
			return;
		lastProgress = now;
		fProgress(done, total);
	};
	hooks.keepGoing = [this] { return !fCancelled.load(); };
	RenderEnd end;
	if (!check_render_output(fOut, hooks.say)) {
		end.status = 1;
	} else if (!sound_file_format_for_name(fOut, &order.format)) {
		hooks.say(std::string("--render: the name's ending gives no format (")
			+ kSoundFileEndings + "); give --format for another name: " + fOut);
		end.status = 2;
	} else {
		if (!fStemFolder.empty())
			order.extras = RenderExtras(fStemFolder, "");
		end = render_state(order, hooks);
	}

	outcome.cancelled = fCancelled.load() || end.stopped;
	outcome.done = end.status == 0;
	if (outcome.done) {
		outcome.frames = end.frames;
		outcome.peak = end.peak;
		outcome.clamped = end.clamped;
		for (const std::string& line : said) {
			if (StartsWith(line, "stem "))
				outcome.stems++;
			else
				outcome.notes += (outcome.notes.empty() ? "" : "\n") + line;
		}
	} else if (outcome.cancelled) {
		outcome.problem = "cancelled";
	} else {
		// A bad request is said in one line; a failure in every line said on the way to it.
		for (const std::string& line : said) {
			outcome.problem += (outcome.problem.empty() ? "" : "\n") + line;
			if (end.status == 2)
				break;
		}
		if (outcome.problem.empty())
			outcome.problem = "the render ended with status " + std::to_string(end.status);
	}
	fOutcome = outcome;
	fEnded = true;
	if (fEnd)
		fEnd(fOutcome);
}
