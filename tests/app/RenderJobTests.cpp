// The render job behind Ctrl+E: the state handed to it is rendered on a thread of the job's
// own at low priority, its progress and result come back, and a failure or a cancel leaves
// nothing behind.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <sndfile.h>

#include "RenderJob.h"
#include "SessionFile.h"
#include "SessionState.h"
#include "SoundFixtures.h"

namespace {

bool Exists(const std::string& path)
{
	struct stat info;
	return lstat(path.c_str(), &info) == 0;
}

std::string Contents(const std::string& path)
{
	std::ifstream file(path, std::ios::binary);
	std::stringstream bytes;
	bytes << file.rdbuf();
	return bytes.str();
}

// Clicks on every fourth step of a 40-step loop, at a period of no whole number of frames.
SessionState ClickState(const TempFolder& folder)
{
	const std::string click = folder.Path("click.wav");
	write_sound(click, 300, 1, 44100, [](int64 i, int32) { return i < 20 ? 0.8f : 0.0f; });
	SessionState state;
	state.microPulsePeriod = 31250;
	for (int32 step = 0; step < kStepCount; step++)
		state.tracks[0].hits[step] = step % 4 == 0;
	state.tracks[0].sound = click;
	state.tracks[0].speed = 1.0f;
	state.tracks[0].loopRight = 40;
	state.tracks[0].position = 3.0f;
	return state;
}

// Eight voices gliding on every step: a slow render to cancel.
SessionState GlidingState(const TempFolder& folder)
{
	const std::string tone = folder.Path("tone.wav");
	write_sine(tone, 440.0, 6000, 44100, 0.1f);
	SessionState state;
	state.microPulsePeriod = 10000;
	for (TrackState& track : state.tracks) {
		track.sound = tone;
		track.glissTime = 40000.0f;
		for (int32 step = 0; step < kStepCount; step++) {
			track.hits[step] = 1;
			track.freq[step] = step % 2 == 0 ? 1.0f : -1.0f;
		}
	}
	return state;
}

// A job run to its end, with what its hooks saw.
struct Watched {
	std::mutex lock;
	std::condition_variable ended;
	bool over = false;
	RenderOutcome outcome;
	int64 progressLines = 0;
	int64 lastDone = -1;
	int renderNice = -100;  // the nice value of the thread that renders
};

status_t StartWatched(RenderJob* job, const SessionState& state, Watched* watched,
	int cancelAtProgress = 0)
{
	std::string problem;
	status_t status = job->Start(state,
		[=](int64 done, int64) {
			std::lock_guard<std::mutex> lock(watched->lock);
			if (watched->progressLines++ == 0)
				watched->renderNice = getpriority(PRIO_PROCESS, (id_t)gettid());
			if (watched->progressLines == cancelAtProgress)
				job->Cancel();
			watched->lastDone = done;
		},
		[=](const RenderOutcome& outcome) {
			std::lock_guard<std::mutex> lock(watched->lock);
			watched->outcome = outcome;
			watched->over = true;
			watched->ended.notify_all();
		},
		&problem);
	EXPECT_EQ(status, B_OK) << problem;
	return status;
}

void WaitForEnd(Watched* watched)
{
	std::unique_lock<std::mutex> lock(watched->lock);
	ASSERT_TRUE(watched->ended.wait_for(lock, std::chrono::seconds(60),
		[&] { return watched->over; }));
}

// Ctrl+E of a sound whose name is not UTF-8 (Latin-1, into a file of such a name): the state
// reaches the render whole, and the file is the one the plain name gives.
TEST(RenderJob, ASoundNamedInLatin1RendersAsUnderAPlainName)
{
	TempFolder folder;
	SessionState state = ClickState(folder);
	std::string outs[2];
	for (int32 i = 0; i < 2; i++) {
		if (i == 1) {
			const std::string latin = folder.Path("cl\xE9" "ck.wav");
			std::ofstream(latin, std::ios::binary) << Contents(state.tracks[0].sound);
			state.tracks[0].sound = latin;
		}
		outs[i] = folder.Path(i == 0 ? "plain.wav" : "d\xE9j\xE0.wav");
		RenderJob job(outs[i]);
		Watched watched;
		ASSERT_EQ(StartWatched(&job, state, &watched), B_OK);
		WaitForEnd(&watched);
		job.Wait();
		ASSERT_TRUE(watched.outcome.done) << watched.outcome.problem;
		EXPECT_EQ(watched.outcome.notes, "");
	}
	ASSERT_FALSE(Contents(outs[0]).empty());
	EXPECT_TRUE(Contents(outs[0]) == Contents(outs[1]));
}

}  // namespace

// The file the job leaves is the very file `klapo --render` makes of the same state saved as
// a session: the whole state reached the render, which ran at nice 10; the progress and the
// summary came back.
TEST(RenderJob, RendersTheStateAsTheRenderCommandDoes)
{
	TempFolder folder;
	const SessionState state = ClickState(folder);
	const std::string out = folder.Path("job.wav");
	RenderJob job(out);
	Watched watched;
	ASSERT_EQ(StartWatched(&job, state, &watched), B_OK);
	WaitForEnd(&watched);
	job.Wait();

	const RenderOutcome& outcome = watched.outcome;
	ASSERT_TRUE(outcome.done) << outcome.problem;
	EXPECT_FALSE(outcome.cancelled);
	EXPECT_GE(watched.progressLines, 1);
	EXPECT_EQ(watched.renderNice, 10);

	const std::string session = folder.Path("same.klapo");
	std::string reason;
	ASSERT_EQ(WriteSessionFile(session.c_str(), state, &reason), B_OK) << reason;
	const std::string direct = folder.Path("direct.wav");
	const std::string command = std::string(KLAPO_BINARY) + " --render '" + direct + "' '"
		+ session + "' 2>/dev/null";
	ASSERT_EQ(system(command.c_str()), 0);
	const std::string bytes = Contents(out);
	ASSERT_FALSE(bytes.empty());
	EXPECT_TRUE(bytes == Contents(direct)) << "the job's render differs from the command's";

	// The summary: the file's length (one loop of 40 pulses of 31250 us, then the last click
	// ringing out) and its peak, within a step of 24 bits.
	SF_INFO info{};
	SNDFILE* file = sf_open(out.c_str(), SFM_READ, &info);
	ASSERT_NE(file, nullptr);
	std::vector<float> frames((size_t)(info.frames * info.channels));
	sf_readf_float(file, frames.data(), info.frames);
	sf_close(file);
	float peak = 0;
	for (float sample : frames)
		peak = std::max(peak, std::fabs(sample));
	EXPECT_GE(outcome.frames, 40 * 31250 * 44100LL / 1000000);
	EXPECT_EQ(outcome.frames, (int64)info.frames);
	EXPECT_GT(peak, 0.1f);
	EXPECT_NEAR(outcome.peak, peak, 1.0 / (1 << 22));
	EXPECT_EQ(outcome.clamped, 0);
}

// A render that cannot be made ends with why and nothing at OUT; one cancelled ends at once,
// leaving no OUT.
TEST(RenderJob, FailsAndCancelsLeavingNothing)
{
	TempFolder folder;
	const SessionState state = ClickState(folder);
	mkdir(folder.Path("folder.wav").c_str(), 0755);
	struct Case {
		std::string out;
		std::string said;  // a part of the problem
	};
	const Case cases[] = {
		{folder.Path("missing/out.wav"), "missing: No such file"},
		{folder.Path("folder.wav"), "folder.wav: is a folder"},
		{folder.Path("out.nope"), "the name's ending gives no format"},
	};
	for (const Case& c : cases) {
		RenderJob job(c.out);
		Watched watched;
		ASSERT_EQ(StartWatched(&job, state, &watched), B_OK);
		WaitForEnd(&watched);
		EXPECT_FALSE(watched.outcome.done) << c.out;
		EXPECT_NE(watched.outcome.problem.find(c.said), std::string::npos)
			<< watched.outcome.problem;
		EXPECT_FALSE(Exists(folder.Path("out.wav")));
		EXPECT_FALSE(Exists(folder.Path("out.nope")));
	}
	std::string problem;
	RenderJob relative("out.wav");
	EXPECT_NE(relative.Start(state, nullptr, nullptr, &problem), B_OK);

	// Eight gliding voices for many seconds of sound: the cancel at the first progress stops
	// the render at its next block.
	const std::string out = folder.Path("long.wav");
	RenderJob job(out);
	Watched watched;
	ASSERT_EQ(StartWatched(&job, GlidingState(folder), &watched, 1), B_OK);
	WaitForEnd(&watched);
	EXPECT_TRUE(watched.outcome.cancelled);
	EXPECT_FALSE(watched.outcome.done);
	EXPECT_EQ(watched.outcome.problem, "cancelled");
	EXPECT_FALSE(Exists(out));
	EXPECT_EQ(watched.progressLines, 1);
}
