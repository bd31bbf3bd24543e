// How playing live feels: the real player (its micro-pulse and sound threads, the mixer) on the
// program's null device, which renders one buffer at a time at absolute deadlines like a
// steady sound card, every frame captured, so that a frame's index is a clock.
//
// Track 0 hits every step, panned left, its gain telling the step (130 levels); track 1 hits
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
#include <SimpleGameSound.h>

#include "GameMixer.h"
#if __has_include("Song.h")
#include "Song.h"
#else
#include "Klapo.h"
#endif
#include "KlapoPlayer.h"
#include "audio/null/NullAudio.h"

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
constexpr int32 kClickFrames = 16;
constexpr float kThreshold = 0.1f;
constexpr int32 kLevels = 130;
constexpr float kLevelStep = 0.005f;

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

// The program's null device, which renders at absolute deadlines one buffer apart as a sound
// card would, with every frame captured. A device frame is heard at its time on the device's
// clock (where the mixer places it too); the capture is lined up with the device's frames by
// a marker hit whose frame is known from its stamp.
class Sink {
public:
	bool Start(KlapoPlayer* player)
	{
		fCapture.assign((size_t)(2 * kCaptureFrames), 0.0f);
		null_audio_capture(fCapture.data(), kCaptureFrames);
		while (null_audio_captured_frames() == 0)
			snooze(1000);
		GameMixer* mixer = GameMixer::Default();
		const bigtime_t marker = GameMixer::Default()->StreamTime() + 30000;
		BSimpleGameSound* voice = player->voices[kTrackCount - 1].load();
		voice->SetGain(1.0f, 0, marker);
		voice->SetPan(0.0f, 0, marker);
		voice->StartPlaying(marker);
		snooze(100000);
		std::vector<Onset> found = Scan();
		if (found.empty())
			return false;
		fDeviceFrameOfFirst = mixer->FrameOfStamp(marker) - found[0].frame;
		fRefTime = system_time();
		fRefStream = mixer->StreamTimeAt(fRefTime);
		fOnsets.clear();
		return true;
	}
	void Finish() { null_audio_capture(nullptr, 0); }
	// When capture frame `frame` is heard, on the system clock.
	bigtime_t HeardAt(int64 frame) const
	{
		const double deviceTime = (double)(frame + fDeviceFrameOfFirst) * 1e6 / kRate;
		return fRefTime + llround(deviceTime - (double)fRefStream);
	}
	std::vector<Onset> OnsetsSince(size_t* from)
	{
		Scan();
		std::vector<Onset> got(fOnsets.begin() + (long)*from, fOnsets.end());
		*from = fOnsets.size();
		return got;
	}
	size_t OnsetCount()
	{
		Scan();
		return fOnsets.size();
	}

private:
	static constexpr int64 kCaptureFrames = (int64)kRate * 150;

	std::vector<Onset> Scan()
	{
		std::vector<Onset> added;
		const int64 have = null_audio_captured_frames();
		for (; fScanned < have; fScanned++) {
			for (int32 c = 0; c < 2; c++) {
				const float value = fabsf(fCapture[(size_t)(2 * fScanned + c)]);
				if (value > kThreshold && !fAbove[c]) {
					fOnsets.push_back(Onset{fScanned, c, value});
					added.push_back(fOnsets.back());
				}
				fAbove[c] = value > kThreshold;
			}
		}
		return added;
	}

	std::vector<float> fCapture;
	int64 fScanned = 0;
	bool fAbove[2] = {false, false};
	std::vector<Onset> fOnsets;
	int64 fDeviceFrameOfFirst = 0;
	bigtime_t fRefTime = 0;
	bigtime_t fRefStream = 0;
};

int32 LevelStep(float level)
{
	return (int32)lround((level - 0.2f) / kLevelStep);
}

double Median(std::vector<double> values)
{
	if (values.empty())
		return NAN;
	std::sort(values.begin(), values.end());
	return values[values.size() / 2];
}

struct Bench {
	Track* tracks;
	KlapoPlayer* player;
	Sink* sink;

	Track& T(int32 t) { return tracks[t]; }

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
				track.gain[s] = t == 0 ? 0.2f + kLevelStep * (float)(s % kLevels) : 0.5f;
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
		const bigtime_t latency = GameMixer::Default()->OutputLatency();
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
		return (int32)tracks[0].position;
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
	setenv("KLAPO_AUDIO", "null", 1);
	char folder[] = "/tmp/klapo-live-XXXXXX";
	if (mkdtemp(folder) == nullptr)
		return 1;
	const std::string click = std::string(folder) + "/click.wav";
	if (!WriteClick(click))
		return 1;

#if __has_include("Song.h")
	Song* song = new Song();
	Track* tracks = song->tracks;
	KlapoPlayer* player = new KlapoPlayer("KlapoLooper", 110, *song, *GameMixer::Default());
#else
	Klapo* app = new Klapo();
	Track* tracks = app->tracks;
	KlapoPlayer* player = new KlapoPlayer("KlapoLooper", 110);
#endif
	for (int32 t = 0; t < kTrackCount; t++)
		tracks[t].SetDefaults();
	for (int32 t = 0; t < kTrackCount; t++) {
		if (player->InitSound(entry_ref(click.c_str()), t) != 0)
			return 1;
	}
	Sink sink;
	if (!sink.Start(player)) {
		fprintf(stderr, "live_response: the marker hit was not heard\n");
		return 1;
	}
	Bench bench{tracks, player, &sink};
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
			"play to first sound median %.1f ms\n", (long long)period, (long long)heard,
			(long long)lost, (long long)doubled, Median(playMs));
		lostAll += lost + doubled;
		if (period == 10000)
			play10 = playMs;
	}

	double cursorWorst = 0;
	for (bigtime_t period : {1000, 10000, 27900, 125000}) {
		std::vector<double> apart = bench.Cursor(period, period >= 100000 ? 4000000 : 2000000);
		const double median = Median(apart);
		printf("cursor at %6lld us: cursor minus heard median %+.1f ms (%zu samples)\n",
			(long long)period, median, apart.size());
		if (fabs(median) > fabs(cursorWorst))
			cursorWorst = median;
	}

	// Eight tracks at 10 ms, each hitting every second step.
	for (int32 t = 0; t < kTrackCount; t++) {
		Track& track = tracks[t];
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
