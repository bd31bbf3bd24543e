// Timing of hits measured from outside, against a plain game-sound library (SDL2_mixer) and
// against the limit of the sink (a sequencer that places every hit at its frame inside the
// audio callback), on the same pulse sequences, sink and buffer size.
//
// Ours is the real player: the program's micro-pulse and sound threads, eight tracks loaded
// with a click, each firing in turn (pulse n fires track n mod 8), at 125 ms and 10 ms. The
// peer gets its hits at the same moments from a thread with absolute deadlines. Each runs in a
// child process whose output SDL's disk driver writes to a file, paced by absolute deadlines
// through the steady-sink preload, so that a capture's frame index is a clock (peer_timing);
// onset_timing plays ours through the program's own clock-paced null device instead. The onset
// frames of each capture are fitted with a straight line against the hit index; the residuals
// are the jitter. Then the hit-to-output latency is measured on the null device.
//
// Last line: p99_us= max_us= peer_p99_us= reference_p99_us= ratio_to_peer= ratio_to_reference=
// (each figure the worse of the two periods).
#include <EntryRef.h>
#include <OS.h>
#include <SimpleGameSound.h>

#include "GameMixer.h"
#include "Song.h"
#include "KlapoPlayer.h"
#include "OnsetAnalysis.h"
#if __has_include("PulseGrid.h")
#include "PulseGrid.h"
#endif
#include "audio/null/NullAudio.h"

#include <SDL.h>
#include <SDL_mixer.h>
#include <sndfile.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// How long after play the first pulse is due.
#if __has_include("HitGate.h")
constexpr bigtime_t kLeadAtPlay = kSoundLatencyMargin;
#elif __has_include("PulseGrid.h")
constexpr bigtime_t kLeadAtPlay = kPulseLead;
#else
constexpr bigtime_t kLeadAtPlay = 0;
#endif
constexpr int kRate = 44100;
constexpr int kBufferFrames = 512;
constexpr int kHits = 200;
constexpr int kClickFrames = 120;
constexpr bigtime_t kSettle = 2000000;  // lets the device and the frame clock settle

// Consecutive hits alternate between a left-only and a right-only click, so two hits that a
// library starts in the same buffer still show as two onsets.
float ClickSample(int frame)
{
	return frame == 0 ? 0.9f : 0.02f * (kClickFrames - frame) / kClickFrames;
}

bool WriteClick(const std::string& path, int channel)
{
	SF_INFO info = {};
	info.samplerate = kRate;
	info.channels = 2;
	info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
	SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
	if (file == nullptr)
		return false;
	std::vector<float> frames(2 * kClickFrames, 0.0f);
	for (int i = 0; i < kClickFrames; i++)
		frames[2 * i + channel] = ClickSample(i);
	sf_writef_float(file, frames.data(), kClickFrames);
	sf_close(file);
	return true;
}

std::string ClickPath(const char* base, int channel)
{
	return std::string(base) + (channel == 0 ? "-left.wav" : "-right.wav");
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

// The real player with eight tracks, each firing on every eighth step at speed 1, so that
// pulse n fires track n mod 8; even tracks click left, odd ones right.
int RunOurs(const char* click, bigtime_t period, const char* capture)
{
	Song* song = new Song();
	for (Track& track : song->tracks)
		track.SetDefaults();
	KlapoPlayer* player = new KlapoPlayer("KlapoLooper", 110, *song, *GameMixer::Default());
	for (int32 t = 0; t < kTrackCount; t++) {
		Track& track = song->tracks[t];
		track.speed = 1.0f;
		for (int32 s = 0; s < kStepCount; s++) {
			track.hits[s] = (uint8)(s % kTrackCount == t);
			track.gain[s] = 1.0f;
			track.pan[s] = 0.0f;
			track.freq[s] = 0.0f;
		}
		if (player->InitSound(entry_ref(ClickPath(click, t % 2).c_str()), t) != 0)
			return 1;
	}
	player->SetMPulseSpeed(period);
	const bool onNull = getenv("KLAPO_AUDIO") != nullptr;
	std::vector<float> captured;
	const int64 frames = (int64)((kHits * (double)period + 1.5e6) * kRate / 1e6);
	snooze(kSettle);
	if (onNull) {
		captured.resize(frames * 2);
		null_audio_capture(captured.data(), frames);
	}
	player->Play();
	// Stopped half a period before hit kHits would be due (a stop drops every hit due after it,
	// and the first pulse is due a little after play).
	snooze(kLeadAtPlay + (bigtime_t)((kHits - 0.5) * period));
	player->Stop();
	snooze(300000);
#if __has_include("PulseGrid.h")
	// Starts whose thread came after their frame had gone out: the margin was too small.
	fprintf(stderr, "late_commands=%lld latest_by_frames=%lld\n",
		(long long)GameMixer::Default()->LateCommands(), (long long)GameMixer::Default()->LatestByFrames());
#endif
	if (onNull) {
		while (null_audio_captured_frames() < frames)
			snooze(10000);
		null_audio_capture(nullptr, 0);
		FILE* file = fopen(capture, "wb");
		if (file == nullptr)
			return 1;
		fwrite(captured.data(), sizeof(float), captured.size(), file);
		fclose(file);
	}
	return 0;
}

int RunPeer(const char* click, bigtime_t period)
{
	if (SDL_Init(SDL_INIT_AUDIO) != 0
		|| Mix_OpenAudio(kRate, AUDIO_F32SYS, 2, kBufferFrames) != 0) {
		fprintf(stderr, "peer: %s\n", SDL_GetError());
		return 1;
	}
	Mix_AllocateChannels(16);
	Mix_Chunk* chunks[2] = {Mix_LoadWAV(ClickPath(click, 0).c_str()),
		Mix_LoadWAV(ClickPath(click, 1).c_str())};
	if (chunks[0] == nullptr || chunks[1] == nullptr)
		return 1;
	snooze(kSettle);
	int next = 0;
	PlaySequence(period, kHits, [&] { Mix_PlayChannel(-1, chunks[next++ % 2], 0); });
	Mix_FreeChunk(chunks[0]);
	Mix_FreeChunk(chunks[1]);
	Mix_CloseAudio();
	SDL_Quit();
	return 0;
}

// The frame-exact reference: the audio callback itself counts frames and writes hit k from
// frame start + k x period (rounded), the way sample-exact drum machines place their notes.
struct Reference {
	double periodFrames = 0;
	int64 startFrame = 0;
	int64 frame = 0;  // the next frame the callback writes
	std::atomic<int> written{0};
};

void ReferenceCallback(void* data, Uint8* stream, int length)
{
	Reference* reference = static_cast<Reference*>(data);
	float* out = reinterpret_cast<float*>(stream);
	const int frames = length / (int)(2 * sizeof(float));
	memset(out, 0, length);
	for (int k = 0; k < kHits; k++) {
		const int64 at = reference->startFrame + llround(k * reference->periodFrames);
		for (int i = 0; i < frames; i++) {
			const int64 offset = reference->frame + i - at;
			if (offset >= 0 && offset < kClickFrames)
				out[2 * i + k % 2] += ClickSample((int)offset);
		}
	}
	reference->frame += frames;
	if (reference->frame > reference->startFrame + llround(kHits * reference->periodFrames))
		reference->written.store(1);
}

int RunReference(bigtime_t period)
{
	if (SDL_Init(SDL_INIT_AUDIO) != 0)
		return 1;
	Reference reference;
	reference.periodFrames = (double)period * kRate / 1e6;
	reference.startFrame = (int64)((kSettle / 1e6) * kRate);
	SDL_AudioSpec want = {}, have = {};
	want.freq = kRate;
	want.format = AUDIO_F32SYS;
	want.channels = 2;
	want.samples = kBufferFrames;
	want.callback = &ReferenceCallback;
	want.userdata = &reference;
	SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
	if (device == 0)
		return 1;
	SDL_PauseAudioDevice(device, 0);
	while (reference.written.load() == 0)
		snooze(20000);
	snooze(300000);
	SDL_CloseAudioDevice(device);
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
int RunChild(const char* self, const std::vector<std::string>& args,
	const std::vector<std::pair<std::string, std::string>>& environment,
	std::string* output = nullptr)
{
	int pipeFds[2];
	if (pipe(pipeFds) != 0)
		return -1;
	pid_t pid = fork();
	if (pid == 0) {
		dup2(pipeFds[1], STDOUT_FILENO);
		close(pipeFds[0]);
		unsetenv("KLAPO_AUDIO");
		for (const auto& [name, value] : environment)
			setenv(name.c_str(), value.c_str(), 1);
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

// The steady-sink preload beside this program (build/bench -> build/lib).
std::string SteadySinkPath(const std::string& self)
{
	std::filesystem::path path = std::filesystem::path(self).parent_path().parent_path() / "lib"
		/ "libklapo_steady_sink.so";
	return std::filesystem::exists(path) ? path.string() : std::string();
}

}  // namespace

int main(int argc, char** argv)
{
	if (argc >= 4 && strcmp(argv[1], "--child") == 0) {
		const char* mode = argv[2];
		const char* click = argv[3];
		bigtime_t period = argc > 4 ? atoll(argv[4]) : 0;
		if (strcmp(mode, "ours") == 0)
			return RunOurs(click, period, argc > 5 ? argv[5] : "");
		if (strcmp(mode, "peer") == 0)
			return RunPeer(click, period);
		if (strcmp(mode, "reference") == 0)
			return RunReference(period);
		if (strcmp(mode, "latency") == 0)
			return RunLatency(click);
		return 2;
	}
#ifdef ONSET_TIMING
	const bool oursOnNull = true;
#else
	const bool oursOnNull = false;
#endif

	// Captures go to memory where there is a tmpfs: the disk driver writes every buffer with
	// a plain fwrite, and a disk's writeback would stall it now and then.
	char shmTemplate[] = "/dev/shm/klapo-timing-XXXXXX";
	char tmpTemplate[] = "/tmp/klapo-timing-XXXXXX";
	char* dirTemplate = mkdtemp(shmTemplate) != nullptr ? shmTemplate : mkdtemp(tmpTemplate);
	if (dirTemplate == nullptr)
		return 1;
	std::string dir = dirTemplate;
	std::string click = dir + "/click";
	if (!WriteClick(ClickPath(click.c_str(), 0), 0) || !WriteClick(ClickPath(click.c_str(), 1), 1)) {
		fprintf(stderr, "cannot write %s\n", click.c_str());
		return 1;
	}
	char selfPath[4096];
	ssize_t len = readlink("/proc/self/exe", selfPath, sizeof(selfPath) - 1);
	if (len <= 0)
		return 1;
	selfPath[len] = '\0';
	const std::string steadySink = SteadySinkPath(selfPath);
	if (steadySink.empty()) {
		fprintf(stderr, "no steady sink (libklapo_steady_sink.so) beside %s\n", selfPath);
		return 1;
	}
	printf("user %d, sink: SDL's disk driver paced by %s, %d frames a buffer; ours on %s\n",
		(int)getuid(), steadySink.c_str(), kBufferFrames,
		oursOnNull ? "the null device" : "the same sink");

	double worst[3] = {0, 0, 0};  // p99 of ours, the peer, the reference
	double oursMax = 0;
	bool ok = true;
	const char* who[3] = {"ours", "peer", "reference"};
	for (bigtime_t period : {125000LL, 10000LL}) {
		for (int w = 0; w < 3; w++) {
			std::string capture = dir + "/" + who[w] + "-" + std::to_string(period) + ".raw";
			std::vector<std::pair<std::string, std::string>> environment = {
				{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", capture},
				{"LD_PRELOAD", steadySink},
				{"KLAPO_STEADY_SINK", std::to_string(kBufferFrames) + "/" + std::to_string(kRate)}};
			if (w == 0 && oursOnNull)
				environment.push_back({"KLAPO_AUDIO", "null"});
			int status = RunChild(selfPath,
				{"--child", who[w], click, std::to_string(period), capture}, environment);
			std::vector<int64_t> onsets = DetectAlternatingOnsets(ReadRawCapture(capture));
			TimingFit fit = FitOnsets(onsets, kRate);
			printf("%-9s period %6lld us: %3d onsets, fitted period %.3f us, residuals rms %.1f us "
				"p99 %.1f us max %.1f us\n", who[w], (long long)period, fit.onsets, fit.periodUs,
				fit.rmsUs, fit.p99Us, fit.maxUs);
			if (status != 0 || std::abs(fit.onsets - kHits) > 1) {
				fprintf(stderr, "%s at %lld us: exit %d, %d onsets of %d\n", who[w],
					(long long)period, status, fit.onsets, kHits);
				ok = false;
			}
			worst[w] = std::max(worst[w], fit.p99Us);
			if (w == 0)
				oursMax = std::max(oursMax, fit.maxUs);
		}
	}

	std::string latency;
	int status = RunChild(selfPath, {"--child", "latency", click},
		{{"SDL_AUDIODRIVER", "dummy"}, {"KLAPO_AUDIO", "null"}}, &latency);
	double latencyMedian = -1, latencyMax = -1;
	if (status != 0 || sscanf(latency.c_str(), "%lf %lf", &latencyMedian, &latencyMax) != 2) {
		fprintf(stderr, "latency run failed (exit %d)\n", status);
		ok = false;
	}
	printf("hit-to-output latency on the null device: median %.3f ms, max %.3f ms (one buffer "
		"+ 2.5 ms is %.3f ms)\n", latencyMedian, latencyMax, kBufferFrames * 1e3 / kRate + 2.5);
	// The captures are tens of megabytes; keep them only when asked.
	if (getenv("KLAPO_KEEP_CAPTURES") == nullptr)
		std::filesystem::remove_all(dir);
	else
		printf("captures kept in %s\n", dir.c_str());
	// A perfect run has a p99 of 0 on a period of whole frames: ratios then use half a frame.
	const double floorUs = 0.5e6 / kRate;
	printf("p99_us=%.1f max_us=%.1f peer_p99_us=%.1f reference_p99_us=%.1f ratio_to_peer=%.1f "
		"ratio_to_reference=%.2f\n", worst[0], oursMax, worst[1], worst[2],
		worst[1] / std::max(worst[0], floorUs), std::max(worst[0], floorUs)
			/ std::max(worst[2], floorUs));
	return ok ? 0 : 1;
}
