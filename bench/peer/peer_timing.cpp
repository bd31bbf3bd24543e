// Timing of our mixer against a plain game-sound library (SDL2_mixer), in one run.
//
// The same click sequence (period 125 ms and 10 ms, 200 hits each) is played through both, each
// in a child process whose output SDL's disk driver captures. The onsets of each capture are
// fitted with a straight line against the hit index; the residuals are the jitter. Then the
// hit-to-output latency of our mixer is measured on the clock-paced null device.
//
// Last line: p99_jitter_us=... peer_p99_jitter_us=... ratio=... latency_ms=...
#include <EntryRef.h>
#include <OS.h>
#include <SimpleGameSound.h>

#include "OnsetAnalysis.h"
#include "audio/null/NullAudio.h"
#include "audio/sdl/SdlAudio.h"

#include <SDL.h>
#include <SDL_mixer.h>
#include <sndfile.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kRate = 44100;
constexpr int kHits = 200;
constexpr bigtime_t kSettle = 2000000;  // lets the device clock and the frame clock settle
constexpr int kBufferFrames = 512;
std::atomic<int64> sPeerLogged{0};  // written by SDL_mixer's audio thread

// Consecutive hits alternate between a left-only and a right-only click, so two hits that a
// library starts in the same buffer still show as two onsets.
bool WriteClick(const std::string& path, int channel)
{
	SF_INFO info = {};
	info.samplerate = kRate;
	info.channels = 2;
	info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
	SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
	if (file == nullptr)
		return false;
	// A full-scale edge then a quiet decaying tail: the onset is the first frame.
	std::vector<float> frames(2 * 120, 0.0f);
	for (int i = 0; i < 120; i++) {
		float v = i == 0 ? 0.9f : 0.02f * (120 - i) / 120.0f;
		frames[2 * i + channel] = v;
	}
	sf_writef_float(file, frames.data(), 120);
	sf_close(file);
	return true;
}

// Calls `hit` at start + i * period for every hit, from one thread with absolute deadlines;
// returns the moments the hits were made.
template <typename Hit>
std::vector<bigtime_t> PlaySequence(bigtime_t period, int hits, Hit hit)
{
	std::vector<bigtime_t> stamps;
	bigtime_t start = system_time() + 100000;
	for (int i = 0; i < hits; i++) {
		snooze_until(start + i * period, B_SYSTEM_TIMEBASE);
		stamps.push_back(system_time());
		hit();
	}
	snooze(period + 300000);
	return stamps;
}

std::string ClickPath(const char* base, int channel)
{
	return std::string(base) + (channel == 0 ? "-left.wav" : "-right.wav");
}

// The moments the sink's callbacks ran, which a child prints one a line: SDL's disk driver
// sleeps whole milliseconds between buffers, so its stream wanders against real time by many
// milliseconds over a minute. Mapping each captured buffer back to its callback's moment takes
// that wander out, for both mixers alike.
std::vector<bigtime_t> sCallbackTimes(200000);

void WriteCallbackTimes(int64 callbacks)
{
	for (int64 i = 0; i < callbacks; i++)
		printf("%lld\n", (long long)sCallbackTimes[i]);
}

void LogPeerCallback(void*, Uint8*, int)
{
	int64 have = sPeerLogged.load(std::memory_order_relaxed);
	if (have < (int64)sCallbackTimes.size())
		sCallbackTimes[have] = system_time();
	sPeerLogged.store(have + 1, std::memory_order_release);
}

int RunOurs(const char* click, bigtime_t period)
{
	sdl_audio_log_callbacks(sCallbackTimes.data(), sCallbackTimes.size());
	entry_ref left(ClickPath(click, 0).c_str()), right(ClickPath(click, 1).c_str());
	BSimpleGameSound sounds[2] = {BSimpleGameSound(&left), BSimpleGameSound(&right)};
	if (sounds[0].InitCheck() != B_OK || sounds[1].InitCheck() != B_OK)
		return 1;
	snooze(kSettle);
	int next = 0;
	PlaySequence(period, kHits, [&] { sounds[next++ % 2].StartPlaying(); });
	int64 callbacks = sdl_audio_logged_callbacks();
	sdl_audio_log_callbacks(nullptr, 0);
	WriteCallbackTimes(callbacks);
	fflush(stdout);
	return 0;
}

int RunPeer(const char* click, bigtime_t period)
{
	if (SDL_Init(SDL_INIT_AUDIO) != 0
		|| Mix_OpenAudio(kRate, AUDIO_F32SYS, 2, 512) != 0) {
		fprintf(stderr, "peer: %s\n", SDL_GetError());
		return 1;
	}
	Mix_AllocateChannels(16);
	Mix_SetPostMix(&LogPeerCallback, nullptr);
	Mix_Chunk* chunks[2] = {Mix_LoadWAV(ClickPath(click, 0).c_str()),
		Mix_LoadWAV(ClickPath(click, 1).c_str())};
	if (chunks[0] == nullptr || chunks[1] == nullptr)
		return 1;
	snooze(kSettle);
	int next = 0;
	PlaySequence(period, kHits, [&] { Mix_PlayChannel(-1, chunks[next++ % 2], 0); });
	Mix_SetPostMix(nullptr, nullptr);
	WriteCallbackTimes(std::min<int64>(sPeerLogged.load(std::memory_order_acquire),
		(int64)sCallbackTimes.size()));
	fflush(stdout);
	Mix_FreeChunk(chunks[0]);
	Mix_FreeChunk(chunks[1]);
	Mix_CloseAudio();
	SDL_Quit();
	return 0;
}

// On the null device, which renders at clock-paced deadlines, the time a frame goes out is the
// time of the callback that rendered the capture's first frame plus the frame's offset.
int RunLatency(const char* click)
{
	entry_ref ref(ClickPath(click, 0).c_str());
	BSimpleGameSound sound(&ref);
	if (sound.InitCheck() != B_OK)
		return 1;
	snooze(kSettle);
	const bigtime_t period = 20000;
	const int hits = 50;
	std::vector<float> capture((size_t)2 * kRate * 3);
	null_audio_capture(capture.data(), capture.size() / 2);
	while (null_audio_captured_frames() == 0)
		snooze(50);
	bigtime_t firstFrameTime = system_time() - 25;
	std::vector<bigtime_t> stamps = PlaySequence(period, hits, [&] { sound.StartPlaying(); });
	null_audio_capture(nullptr, 0);
	std::vector<int64_t> onsets = DetectOnsets(capture);
	if ((int)onsets.size() != hits) {
		fprintf(stderr, "latency: %zu onsets for %d hits\n", onsets.size(), hits);
		return 1;
	}
	std::vector<double> latencies;
	for (int i = 0; i < hits; i++)
		latencies.push_back((firstFrameTime + onsets[i] * 1e6 / kRate - stamps[i]) / 1000.0);
	std::sort(latencies.begin(), latencies.end());
	printf("%.3f %.3f\n", latencies[hits / 2], latencies.back());
	return 0;
}

// Runs this program again as a child with the given mode; returns its exit status.
int RunChild(const char* self, const std::vector<std::string>& args, const char* audioDriver,
	const std::string& capture, const char* klapoAudio, std::string* output = nullptr)
{
	int pipeFds[2];
	if (pipe(pipeFds) != 0)
		return -1;
	pid_t pid = fork();
	if (pid == 0) {
		dup2(pipeFds[1], STDOUT_FILENO);
		close(pipeFds[0]);
		setenv("SDL_AUDIODRIVER", audioDriver, 1);
		setenv("SDL_DISKAUDIOFILE", capture.c_str(), 1);
		if (klapoAudio != nullptr)
			setenv("KLAPO_AUDIO", klapoAudio, 1);
		else
			unsetenv("KLAPO_AUDIO");
		std::vector<char*> argv;
		argv.push_back(const_cast<char*>(self));
		for (const std::string& a : args)
			argv.push_back(const_cast<char*>(a.c_str()));
		argv.push_back(nullptr);
		execv(self, argv.data());
		_exit(127);
	}
	close(pipeFds[1]);
	char buffer[256];
	ssize_t got;
	while ((got = read(pipeFds[0], buffer, sizeof(buffer))) > 0) {
		if (output != nullptr)
			output->append(buffer, got);
	}
	close(pipeFds[0]);
	int status = 0;
	waitpid(pid, &status, 0);
	return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void PrintFit(const char* who, bigtime_t period, const TimingFit& fit)
{
	printf("%-6s period %6lld us: %3d onsets, fitted period %.3f us, residuals rms %.1f us "
		"p99 %.1f us max %.1f us\n",
		who, (long long)period, fit.onsets, fit.periodUs, fit.rmsUs, fit.p99Us, fit.maxUs);
}

}  // namespace

int main(int argc, char** argv)
{
	if (argc >= 4 && strcmp(argv[1], "--child") == 0) {
		const char* mode = argv[2];
		const char* click = argv[3];
		bigtime_t period = argc > 4 ? atoll(argv[4]) : 0;
		if (strcmp(mode, "ours") == 0)
			return RunOurs(click, period);
		if (strcmp(mode, "peer") == 0)
			return RunPeer(click, period);
		if (strcmp(mode, "latency") == 0)
			return RunLatency(click);
		return 2;
	}

	// Captures go to memory where there is a tmpfs: the disk driver writes every buffer with
	// a plain fwrite, and a disk's writeback would stall it now and then, for both mixers.
	char shmTemplate[] = "/dev/shm/klapo-peer-XXXXXX";
	char tmpTemplate[] = "/tmp/klapo-peer-XXXXXX";
	char* dirTemplate = mkdtemp(shmTemplate) != nullptr ? shmTemplate : mkdtemp(tmpTemplate);
	if (dirTemplate == nullptr)
		return 1;
	std::string dir = dirTemplate;
	std::string click = dir + "/click";
	if (!WriteClick(ClickPath(click.c_str(), 0), 0) || !WriteClick(ClickPath(click.c_str(), 1), 1)) {
		fprintf(stderr, "cannot write %s\n", click.c_str());
		return 1;
	}

	const char* self = "/proc/self/exe";
	char selfPath[4096];
	ssize_t len = readlink(self, selfPath, sizeof(selfPath) - 1);
	if (len <= 0)
		return 1;
	selfPath[len] = '\0';

	double oursP99 = 0, peerP99 = 0;
	bool ok = true;
	for (bigtime_t period : {125000LL, 10000LL}) {
		for (const char* who : {"ours", "peer"}) {
			std::string capture = dir + "/" + who + "-" + std::to_string(period) + ".raw";
			std::string callbackText;
			int status = RunChild(selfPath, {"--child", who, click, std::to_string(period)},
				"disk", capture, nullptr, &callbackText);
			std::vector<float> samples = ReadRawCapture(capture);
			std::vector<int64_t> onsets = DetectAlternatingOnsets(samples);
			// The fit is against the hit index: of the child's timing only its callbacks count.
			std::vector<double> callbacks;
			for (const char* line = callbackText.c_str(); *line != '\0';) {
				callbacks.push_back(atof(line));
				line = strchr(line, '\n');
				if (line == nullptr)
					break;
				line++;
			}
			// Buffers before logging began are at the start of the capture.
			int64 buffers = (int64)(samples.size() / 2 / kBufferFrames);
			int64 unlogged = buffers - (int64)callbacks.size();
			// Inside a buffer the frames follow one another at the sink's usual pace from its
			// callback on (the disk driver runs a few per cent fast); a stall after a buffer
			// delays the next one rather than stretching this one.
			std::vector<double> intervals;
			for (size_t i = 1; i < callbacks.size(); i++)
				intervals.push_back(callbacks[i] - callbacks[i - 1]);
			std::sort(intervals.begin(), intervals.end());
			const double pace = intervals.empty() ? kBufferFrames * 1e6 / kRate
				: intervals[intervals.size() / 2];
			std::vector<int64_t> onsetTimes;  // microseconds, as frames of a 1 MHz clock
			for (int64_t frame : onsets) {
				int64 buffer = frame / kBufferFrames - unlogged;
				if (buffer < 0 || buffer >= (int64)callbacks.size())
					continue;
				onsetTimes.push_back((int64_t)(callbacks[buffer]
					+ (double)(frame % kBufferFrames) / kBufferFrames * pace));
			}
			TimingFit fit = FitOnsets(onsetTimes, 1e6);
			PrintFit(who, period, fit);
			TimingFit raw = FitOnsets(onsets, kRate);
			printf("       in the captured stream's own frames: residuals rms %.1f us p99 %.1f us "
				"max %.1f us (the disk driver's pacing wander included)\n",
				raw.rmsUs, raw.p99Us, raw.maxUs);
			if (status != 0 || fit.onsets != kHits) {
				fprintf(stderr, "%s at %lld us: exit %d, %d onsets of %d (%lld buffers, %zu "
					"callbacks)\n", who, (long long)period, status, fit.onsets, kHits,
					(long long)buffers, callbacks.size());
				ok = false;
			}
			double& worst = strcmp(who, "ours") == 0 ? oursP99 : peerP99;
			worst = std::max(worst, fit.p99Us);
		}
	}

	std::string latency;
	int status = RunChild(selfPath, {"--child", "latency", click}, "dummy", dir + "/unused.raw",
		"null", &latency);
	double latencyMedian = -1, latencyMax = -1;
	if (status != 0 || sscanf(latency.c_str(), "%lf %lf", &latencyMedian, &latencyMax) != 2) {
		fprintf(stderr, "latency run failed (exit %d)\n", status);
		ok = false;
	}
	printf("hit-to-output latency on the null device: median %.3f ms, max %.3f ms\n",
		latencyMedian, latencyMax);
	// The captures are tens of megabytes; keep them only when asked.
	if (getenv("KLAPO_KEEP_CAPTURES") == nullptr)
		std::filesystem::remove_all(dir);
	else
		printf("captures kept in %s\n", dir.c_str());
	printf("p99_jitter_us=%.1f peer_p99_jitter_us=%.1f ratio=%.1f latency_ms=%.3f\n", oursP99,
		peerP99, oursP99 > 0 ? peerP99 / oursP99 : 0.0, latencyMax);
	return ok ? 0 : 1;
}
