// How playing live feels: the real player (its micro-pulse and sound threads, the mixer) on the
// offline device, pulled by a steady sink thread every buffer at absolute deadlines, so that a
// frame's index is a clock. A frame rendered at t0 + f / rate is heard one buffer later (the
// sink plays a buffer while the next one is rendered).
//
// Track 0 hits every step, panned left, its gain telling the step (65 levels); track 1 hits
// every step, panned right, and is never touched: the hits it makes are where track 0's should
// be. So, at each period:
// - key to sound for a mute, an unmute and a gain-curve edit: how much later than the first
//   hit due after the key (the reference's) the key is heard, in ms (0: at once);
// - stop and play, 20 cycles at 1, 10 and 125 ms: hits lost or doubled across the stops, as a
//   gap or a repeat in track 0's steps;
// - the cursor (what the main window draws: the player's heard position where it has one, the
//   playhead otherwise) less the step being heard, in ms, sampled every buffer;
// - play to the first hit heard, in ms;
// - CPU of the process with eight tracks playing at 10 ms.
//
// Last line: mute_ms= unmute_ms= edit_ms= stopplay_lost= cursor_ms= play_ms= cpu_pct=
// (key-to-sound the worst median over the periods, stopplay_lost hits lost plus doubled over
// all cycles, cursor_ms the median of the worst period).
#include <EntryRef.h>
#include <OS.h>

#include "GameMixer.h"
#include "Klapo.h"
#include "KlapoPlayer.h"
#include "audio/offline/OfflineAudio.h"

#include <sndfile.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr int32 kRate = 44100;
constexpr int32 kBuffer = 512;
constexpr double kBufferUs = kBuffer * 1e6 / kRate;
constexpr int32 kClickFrames = 16;
constexpr float kThreshold = 0.1f;
constexpr int32 kLevels = 65;

struct Onset {
	int64 frame;
	int32 channel;  // 0 left (track 0), 1 right (track 1)
	float level;
};

struct CursorSample {
	bigtime_t when;
	int32 cursorStep;
};

bool WriteClick(const std::string& path)
{
	SF_INFO info = {};
	info.samplerate = kRate;
	info.channels = 1;
	info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
	SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
	if (file == nullptr)
		return false;
	std::vector<float> frames(kClickFrames, 0.0f);
	frames[0] = 1.0f;
	sf_writef_float(file, frames.data(), kClickFrames);
	sf_close(file);
	return true;
}

class Sink {
public:
	explicit Sink(KlapoPlayer* player) : fPlayer(player) {}

	void Start()
	{
		fStart = system_time() + 20000;
		fThread = std::thread([this] { Run(); });
	}
	void Finish()
	{
		fDone = true;
		fThread.join();
	}
	bigtime_t HeardAt(int64 frame) const
	{
		return fStart + llround(frame * 1e6 / kRate + kBufferUs);
	}
	std::vector<Onset> OnsetsSince(size_t* from)
	{
		std::lock_guard<std::mutex> lock(fLock);
		std::vector<Onset> got(fOnsets.begin() + (long)*from, fOnsets.end());
		*from = fOnsets.size();
		return got;
	}
	size_t OnsetCount()
	{
		std::lock_guard<std::mutex> lock(fLock);
		return fOnsets.size();
	}

private:
	void Run()
	{
		std::vector<float> buffer(2 * kBuffer);
		bool above[2] = {false, false};
		for (int64 k = 0; !fDone; k++) {
			snooze_until(fStart + llround(k * kBufferUs), B_SYSTEM_TIMEBASE);
			offline_audio_render(buffer.data(), kBuffer);
			std::lock_guard<std::mutex> lock(fLock);
			for (int32 i = 0; i < kBuffer; i++) {
				for (int32 c = 0; c < 2; c++) {
					const float value = fabsf(buffer[2 * i + c]);
					if (value > kThreshold && !above[c])
						fOnsets.push_back(Onset{k * kBuffer + i, c, value});
					above[c] = value > kThreshold;
				}
			}
		}
	}

	KlapoPlayer* fPlayer;
	bigtime_t fStart = 0;
	std::atomic<bool> fDone{false};
	std::thread fThread;
	std::mutex fLock;
	std::vector<Onset> fOnsets;
};

int32 LevelStep(float level)
{
	return (int32)lround((level - 0.2f) / 0.01f);
}

double Median(std::vector<double> values)
{
	if (values.empty())
		return NAN;
	std::sort(values.begin(), values.end());
	return values[values.size() / 2];
}

struct Bench {
	Klapo* app;
	KlapoPlayer* player;
	Sink* sink;

	Track& T(int32 t) { return app->tracks[t]; }

	void SetUp(bigtime_t period)
	{
		for (int32 t = 0; t < 2; t++) {
			Track& track = T(t);
			track.speed = 1.0f;
			track.muted = 0;
			track.trackGain = 1.0f;
			for (int32 s = 0; s < kStepCount; s++) {
				track.hits[s] = 1;
				track.pan[s] = t == 0 ? -1.0f : 1.0f;
				track.gain[s] = t == 0 ? 0.2f + 0.01f * (float)(s % kLevels) : 0.5f;
				track.freq[s] = 0.0f;
			}
		}
		for (int32 t = 2; t < kTrackCount; t++)
			T(t).muted = 1;
		player->SetMPulseSpeed(period);
	}

	// How long after the key (less the hit-to-heard latency) the hits heard stop or start
	// following it, against the reference's hit due at the key.
	std::vector<double> KeyToSound(bigtime_t period, int32 trials, int32 kind)
	{
		std::vector<double> late;
		const bigtime_t latency = GameMixer::Get()->OutputLatency() + llround(kBufferUs);
		for (int32 trial = 0; trial < trials; trial++) {
			SetUp(period);
			if (kind == 1)
				T(0).muted = 1;
			player->Play();
			snooze(150000 + 7919 * trial % 30000);
			size_t from = sink->OnsetCount();
			const bigtime_t key = system_time();
			if (kind == 0)
				T(0).muted = 1;
			else if (kind == 1)
				T(0).muted = 0;
			else {
				for (int32 s = 0; s < kStepCount; s++)
					T(0).gain[s] = 0.9f;
			}
			snooze(std::max<bigtime_t>(200000, 4 * period));
			player->Stop();
			snooze(60000);
			std::vector<Onset> onsets = sink->OnsetsSince(&from);
			// The reference's first hit heard at or after key + latency: due at the key.
			bigtime_t due = -1;
			for (const Onset& onset : onsets) {
				if (onset.channel == 1 && sink->HeardAt(onset.frame) >= key + latency) {
					due = sink->HeardAt(onset.frame);
					break;
				}
			}
			if (due < 0)
				continue;
			bigtime_t changed = -1;
			if (kind == 0) {
				// The hit after the last one heard from track 0.
				bigtime_t last = -1;
				for (const Onset& onset : onsets)
					if (onset.channel == 0)
						last = sink->HeardAt(onset.frame);
				changed = last < 0 ? due : last + std::max<bigtime_t>(period, 1000);
			} else {
				for (const Onset& onset : onsets) {
					if (onset.channel != 0 || sink->HeardAt(onset.frame) < key)
						continue;
					if (kind == 1 || fabsf(onset.level - 0.9f) < 0.005f) {
						changed = sink->HeardAt(onset.frame);
						break;
					}
				}
			}
			if (changed >= 0)
				late.push_back(std::max<double>(0, (double)(changed - due) / 1000.0));
		}
		return late;
	}

	// Hits of track 0 lost and doubled over `cycles` stop/play cycles, and play to first sound.
	void StopPlay(bigtime_t period, int32 cycles, int64* lost, int64* doubled, int64* heard,
		std::vector<double>* playMs)
	{
		SetUp(period);
		size_t from = sink->OnsetCount();
		std::vector<int32> steps;
		for (int32 cycle = 0; cycle < cycles; cycle++) {
			const bigtime_t played = system_time();
			player->Play();
			size_t first = sink->OnsetCount();
			snooze(std::max<bigtime_t>(150000, 3 * period) + 7919 * cycle % 40000);
			player->Stop();
			snooze(80000);
			for (const Onset& onset : sink->OnsetsSince(&first)) {
				if (onset.channel == 0) {
					playMs->push_back((double)(sink->HeardAt(onset.frame) - played) / 1000.0);
					break;
				}
			}
		}
		for (const Onset& onset : sink->OnsetsSince(&from))
			if (onset.channel == 0)
				steps.push_back(LevelStep(onset.level / 1.0f));
		*heard += (int64)steps.size();
		for (size_t i = 1; i < steps.size(); i++) {
			const int32 step = ((steps[i] - steps[i - 1]) % kLevels + kLevels) % kLevels;
			if (step == 0)
				(*doubled)++;
			else
				*lost += step - 1;
		}
	}

	// Where the main window would draw track 0's cursor: the heard position where the player
	// has one, the playhead otherwise.
	int32 CursorStep()
	{
#if __has_include("HitGate.h")
		return (int32)player->HeardPosition(0);
#else
		return (int32)app->tracks[0].position;
#endif
	}

	// How far ahead of the sound the cursor runs, in ms, sampled at the cursor tick's pace (every
	// 50 ms, at a phase of its own): when the hit of the step the cursor shows is heard, less
	// when the hit of the step being heard was. A cursor on the step being heard gives 0.
	std::vector<double> Cursor(bigtime_t period, bigtime_t length)
	{
		SetUp(period);
		size_t from = sink->OnsetCount();
		player->Play();
		snooze(200000);
		std::vector<CursorSample> samples;
		const bigtime_t until = system_time() + length;
		while (system_time() < until) {
			snooze(50000 + 1237 * (bigtime_t)(samples.size() % 7));
			samples.push_back(CursorSample{system_time(), CursorStep()});
		}
		snooze(2 * period + 200000);
		player->Stop();
		snooze(60000);
		std::vector<Onset> onsets = sink->OnsetsSince(&from);
		std::vector<double> ahead;
		for (const CursorSample& sample : samples) {
			// The step being heard began with the last hit heard before the sample; the
			// cursor's step with its hit heard nearest the sample.
			bigtime_t heard = -1;
			double best = NAN;
			for (const Onset& onset : onsets) {
				if (onset.channel != 0)
					continue;
				const bigtime_t at = sink->HeardAt(onset.frame);
				if (at <= sample.when)
					heard = at;
				if (LevelStep(onset.level) != sample.cursorStep % kLevels)
					continue;
				const double apart = (double)(at - sample.when) / 1000.0;
				if (std::isnan(best) || fabs(apart) < fabs(best))
					best = apart;
			}
			if (heard >= 0 && !std::isnan(best))
				ahead.push_back(best + (double)(sample.when - heard) / 1000.0);
		}
		return ahead;
	}
};

double CpuSeconds()
{
	timespec ts;
	clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
	return ts.tv_sec + ts.tv_nsec / 1e9;
}

}  // namespace

int main()
{
	setenv("KLAPO_AUDIO", "offline", 1);
	char folder[] = "/tmp/klapo-live-XXXXXX";
	if (mkdtemp(folder) == nullptr)
		return 1;
	const std::string click = std::string(folder) + "/click.wav";
	if (!WriteClick(click))
		return 1;

	Klapo* app = new Klapo();
	for (Track& track : app->tracks)
		track.SetDefaults();
	KlapoPlayer* player = new KlapoPlayer("KlapoLooper", 110);
	for (int32 t = 0; t < kTrackCount; t++) {
		if (player->InitSound(entry_ref(click.c_str()), t) != 0)
			return 1;
	}
	Sink sink(player);
	sink.Start();
	Bench bench{app, player, &sink};
	snooze(300000);

	const bigtime_t keyPeriods[] = {1000, 10000};
	const char* kinds[] = {"mute", "unmute", "edit"};
	double worst[3] = {0, 0, 0};
	for (bigtime_t period : keyPeriods) {
		for (int32 kind = 0; kind < 3; kind++) {
			std::vector<double> late = bench.KeyToSound(period, 10, kind);
			const double median = Median(late);
			const double most = late.empty() ? NAN : *std::max_element(late.begin(), late.end());
			printf("%-6s at %6lld us: key to sound %6.1f ms median, %6.1f ms at most, "
				"beyond the first hit due after the key (%zu trials)\n", kinds[kind],
				(long long)period, median, most, late.size());
			worst[kind] = std::max(worst[kind], std::isnan(median) ? 1e9 : median);
		}
	}

	int64 lostAll = 0;
	std::vector<double> play10;
	for (bigtime_t period : {1000, 10000, 125000}) {
		int64 lost = 0, doubled = 0, heard = 0;
		std::vector<double> playMs;
		bench.StopPlay(period, 20, &lost, &doubled, &heard, &playMs);
		printf("stop/play at %6lld us, 20 cycles: %lld hits heard, %lld lost, %lld doubled; "
			"play to first sound median %.1f ms (the sink's buffer included)\n", (long long)period, (long long)heard,
			(long long)lost, (long long)doubled, Median(playMs));
		lostAll += lost + doubled;
		if (period == 10000)
			play10 = playMs;
	}

	double cursorWorst = 0;
	for (bigtime_t period : {1000, 10000, 27900, 125000}) {
		std::vector<double> apart = bench.Cursor(period, period >= 100000 ? 4000000 : 2000000);
		const double median = Median(apart);
		printf("cursor at %6lld us: cursor minus heard median %+.1f ms (%zu samples; the "
			"sink's own buffer, %.1f ms, which the offline device does not report, included)\n",
			(long long)period, median, apart.size(), kBufferUs / 1000);
		if (fabs(median) > fabs(cursorWorst))
			cursorWorst = median;
	}

	// Eight tracks at 10 ms, each hitting every second step.
	for (int32 t = 0; t < kTrackCount; t++) {
		Track& track = app->tracks[t];
		track.SetDefaults();
		track.speed = 1.0f;
		for (int32 s = 0; s < kStepCount; s++)
			track.hits[s] = (uint8)(s % 2 == 0);
	}
	player->SetMPulseSpeed(10000);
	player->Play();
	snooze(200000);
	const double cpu0 = CpuSeconds();
	const bigtime_t wall0 = system_time();
	snooze(5000000);
	const double cpu = (CpuSeconds() - cpu0) / ((system_time() - wall0) / 1e6) * 100;
	player->Stop();
	printf("cpu with eight tracks at 10 ms (player threads and mixer): %.2f %% of a core\n", cpu);

	sink.Finish();
	printf("mute_ms=%.1f unmute_ms=%.1f edit_ms=%.1f stopplay_lost=%lld cursor_ms=%+.1f "
		"play_ms=%.1f cpu_pct=%.2f\n", worst[0], worst[1], worst[2], (long long)lostAll,
		cursorWorst, Median(play10), cpu);
	delete player;
	std::error_code ignored;
	std::filesystem::remove_all(folder, ignored);
	return 0;
}
