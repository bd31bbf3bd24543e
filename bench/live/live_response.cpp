// How playing live feels: the real player (its micro-pulse and sound threads, the mixer) on the
// program's null device, which renders one buffer at a time at absolute deadlines like a
// steady sound card, every frame captured, so that a frame's index is a clock; then the same
// on a JACK dummy server of the benchmark's own at 128 frames and 48 kHz (`jackd -d dummy`),
// recorded by a capture client on the server's frame clock, and on SDL's disk driver paced by
// the steady sink; each of those in a child process (the device is chosen once per process).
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
// Key to sound is also given whole (key_ms): from the key to the first hit heard that follows
// it, at the 1 ms period (so it includes up to 1 ms of waiting for that hit), the worst median
// of the three kinds. Heard is where the device plays a frame out: on JACK the cycle that
// carries it plus the playback latency the server reports for the ports the program is
// connected to (device_ms, which no client can shorten); the null device and SDL's disk
// driver have none.
//
// Last line: mute_ms= unmute_ms= edit_ms= stopplay_lost= cursor_ms= play_ms= cpu_pct= key_ms=
// device_ms= on the null device, then the same for a JACK dummy server at 128 frames
// (jack_mute_ms= ... jack_device_ms=) and for SDL's disk driver paced by the steady sink
// (sdl_mute_ms= ... sdl_device_ms=). Key-to-sound beyond the first hit due is the worst median
// over the periods, stopplay_lost hits lost plus doubled over all cycles, cursor_ms the
// median of the worst period. Without jackd (or the steady sink) those fields are left out;
// a device that is there but fails makes the benchmark exit 1.
// --device null|jack|sdl measures one device alone (jack and sdl need their server or
// driver set up as the parent does).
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

#include <jack/jack.h>
#include <sndfile.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include "JackTestServer.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr int32 kJackRate = 48000;
constexpr int32 kJackPeriod = 128;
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

// A click at the device's rate, so that it plays unresampled and a hit's level is its gain.
bool WriteClick(const std::string& path, int32 rate)
{
	SF_INFO info = {};
	info.samplerate = rate;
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

// Where the device's frames are recorded, interleaved stereo, a frame's index being a clock.
class Recording {
public:
	virtual ~Recording() = default;
	virtual bool Open() = 0;
	virtual int64 Frames() = 0;
	virtual float Sample(int64 frame, int32 channel) = 0;
	virtual void Close() = 0;
};

// The null device's own copy of every frame it renders.
class NullRecording : public Recording {
public:
	bool Open() override
	{
		fFrames.assign((size_t)(2 * kCapacity), 0.0f);
		null_audio_capture(fFrames.data(), kCapacity);
		while (null_audio_captured_frames() == 0)
			snooze(1000);
		return true;
	}
	int64 Frames() override { return null_audio_captured_frames(); }
	float Sample(int64 frame, int32 channel) override
	{
		return fFrames[(size_t)(2 * frame + channel)];
	}
	void Close() override { null_audio_capture(nullptr, 0); }

private:
	static constexpr int64 kCapacity = (int64)44100 * 150;
	std::vector<float> fFrames;
};

// A client "capture" with two inputs connected to klapo:out_left and klapo:out_right: every
// cycle lands at its place on the server's frame count (a cycle it missed stays silent), so
// frames keep their distance in time.
class JackRecording : public Recording {
public:
	~JackRecording() override { Close(); }
	bool Open() override
	{
		fFrames.assign((size_t)(2 * kCapacity), 0.0f);
		fClient = jack_client_open("capture", JackNoStartServer, nullptr);
		if (fClient == nullptr)
			return false;
		for (int32 c = 0; c < 2; c++) {
			fIn[c] = jack_port_register(fClient, c == 0 ? "in_left" : "in_right",
				JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
			if (fIn[c] == nullptr)
				return false;
		}
		jack_set_process_callback(fClient, &JackRecording::Process, this);
		if (jack_activate(fClient) != 0)
			return false;
		const char* out[2] = {"klapo:out_left", "klapo:out_right"};
		for (int32 c = 0; c < 2; c++) {
			if (jack_connect(fClient, out[c], jack_port_name(fIn[c])) != 0)
				return false;
		}
		while (Frames() == 0)
			snooze(1000);
		return true;
	}
	int64 Frames() override { return fEnd.load(std::memory_order_acquire); }
	float Sample(int64 frame, int32 channel) override
	{
		return fFrames[(size_t)(2 * frame + channel)];
	}
	void Close() override
	{
		if (fClient != nullptr)
			jack_client_close(fClient);
		fClient = nullptr;
	}

private:
	static constexpr int64 kCapacity = (int64)kJackRate * 150;

	static int Process(jack_nframes_t frames, void* arg)
	{
		JackRecording* self = static_cast<JackRecording*>(arg);
		const int64 cycle = (int64)jack_last_frame_time(self->fClient);
		if (self->fFirst < 0)
			self->fFirst = cycle;
		const int64 at = cycle - self->fFirst;
		if (at < self->fEnd.load(std::memory_order_relaxed) || at + frames > kCapacity)
			return 0;
		const float* in[2];
		for (int32 c = 0; c < 2; c++)
			in[c] = static_cast<const float*>(jack_port_get_buffer(self->fIn[c], frames));
		for (jack_nframes_t i = 0; i < frames; i++) {
			self->fFrames[(size_t)(2 * (at + i))] = in[0][i];
			self->fFrames[(size_t)(2 * (at + i) + 1)] = in[1][i];
		}
		self->fEnd.store(at + frames, std::memory_order_release);
		return 0;
	}

	jack_client_t* fClient = nullptr;
	jack_port_t* fIn[2] = {nullptr, nullptr};
	std::vector<float> fFrames;
	int64 fFirst = -1;
	std::atomic<int64> fEnd{0};
};

// SDL's disk driver writing to SDL_DISKAUDIOFILE (32-bit float stereo, as the program asks
// for), paced by the steady sink the parent preloads: what is in the file so far.
class DiskRecording : public Recording {
public:
	~DiskRecording() override { Close(); }
	bool Open() override
	{
		const char* path = getenv("SDL_DISKAUDIOFILE");
		const bigtime_t limit = system_time() + 5000000;
		while (path != nullptr && fFile < 0 && system_time() < limit) {
			fFile = open(path, O_RDONLY);
			if (fFile < 0)
				snooze(1000);
		}
		while (fFile >= 0 && Frames() == 0 && system_time() < limit)
			snooze(1000);
		return fFile >= 0 && Frames() > 0;
	}
	int64 Frames() override
	{
		float chunk[2 * 4096];
		for (;;) {
			const ssize_t got = pread(fFile, chunk, sizeof chunk, fRead);
			if (got <= 0)
				break;
			// Whole frames only; a part frame is read again next time.
			const ssize_t whole = got - got % (ssize_t)(2 * sizeof(float));
			fFrames.insert(fFrames.end(), chunk, chunk + whole / sizeof(float));
			fRead += whole;
			if (whole < (ssize_t)sizeof chunk)
				break;
		}
		return (int64)(fFrames.size() / 2);
	}
	float Sample(int64 frame, int32 channel) override
	{
		return fFrames[(size_t)(2 * frame + channel)];
	}
	void Close() override
	{
		if (fFile >= 0)
			close(fFile);
		fFile = -1;
	}

private:
	int fFile = -1;
	off_t fRead = 0;
	std::vector<float> fFrames;
};

// The device's frames as they are heard. A device frame is heard at its time on the device's
// clock (where the mixer places it too) plus the device's own output latency; the recording is
// lined up with the device's frames by a marker hit whose frame is known from its stamp.
class Sink {
public:
	explicit Sink(Recording* recording) : fRecording(recording) {}

	bool Start(KlapoPlayer* player)
	{
		if (!fRecording->Open())
			return false;
		GameMixer* mixer = GameMixer::Default();
		fRate = mixer->Rate();
		// The frame clock of a device with exact callback times settles over some cycles.
		snooze(500000);
		const bigtime_t marker = mixer->StreamTime() + 30000;
		BSimpleGameSound* voice = player->voices[kTrackCount - 1].load();
		voice->SetGain(1.0f, 0, marker);
		voice->SetPan(0.0f, 0, marker);
		voice->StartPlaying(marker);
		snooze(100000);
		std::vector<Onset> found = Scan();
		if (found.empty())
			return false;
		fDeviceFrameOfFirst = mixer->FrameOfStamp(marker) - found[0].frame;
		fDeviceLatency = mixer->OutputLatency() - mixer->Latency();
		fRefTime = system_time();
		fRefStream = mixer->StreamTimeAt(fRefTime);
		fOnsets.clear();
		return true;
	}
	void Finish() { fRecording->Close(); }
	// When recorded frame `frame` is heard, on the system clock.
	bigtime_t HeardAt(int64 frame) const
	{
		const double deviceTime = (double)(frame + fDeviceFrameOfFirst) * 1e6 / fRate;
		return fRefTime + llround(deviceTime - (double)fRefStream) + fDeviceLatency;
	}
	bigtime_t DeviceLatency() const { return fDeviceLatency; }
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
	std::vector<Onset> Scan()
	{
		std::vector<Onset> added;
		const int64 have = fRecording->Frames();
		for (; fScanned < have; fScanned++) {
			for (int32 c = 0; c < 2; c++) {
				const float value = fabsf(fRecording->Sample(fScanned, c));
				if (value > kThreshold && !fAbove[c]) {
					fOnsets.push_back(Onset{fScanned, c, value});
					added.push_back(fOnsets.back());
				}
				fAbove[c] = value > kThreshold;
			}
		}
		return added;
	}

	Recording* fRecording;
	int32 fRate = 44100;
	int64 fScanned = 0;
	bool fAbove[2] = {false, false};
	std::vector<Onset> fOnsets;
	int64 fDeviceFrameOfFirst = 0;
	bigtime_t fDeviceLatency = 0;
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
	// `whole`: from the key itself to the first hit that follows it.
	std::vector<double> KeyToSound(bigtime_t period, int32 trials, int32 kind,
		std::vector<double>* whole)
	{
		std::vector<double> late;
		const bigtime_t latency = GameMixer::Default()->OutputLatency();
		for (int32 trial = 0; trial < trials; trial++) {
			SetUp(period);
			if (kind == 1)
				T(0).muted = 1;
			player->Play();
			snooze(120000 + 7919 * trial % 30000);
			// The hits heard from some time before the key on, so that the last one before a
			// mute is among them.
			size_t from = sink->OnsetCount();
			snooze(30000);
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
			if (changed >= 0) {
				late.push_back(std::max<double>(0, (double)(changed - due) / 1000.0));
				whole->push_back((double)(changed - key) / 1000.0);
			}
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

// The figures of one device, as the last line gives them (`prefix` before every name).
std::string Measure(const char* device, const std::string& folder, const char* prefix)
{
	setenv("KLAPO_AUDIO", device, 1);
	const bool jack = strcmp(device, "jack") == 0;
	const std::string click = folder + "/click.wav";
	if (!WriteClick(click, GameMixer::Default()->Rate()))
		return "";
	if (strcmp(GameMixer::Default()->DeviceName(), device) != 0) {
		fprintf(stderr, "live_response: the %s device did not open\n", device);
		return "";
	}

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
			return "";
	}
	NullRecording nullRecording;
	JackRecording jackRecording;
	DiskRecording diskRecording;
	Sink sink(jack ? static_cast<Recording*>(&jackRecording)
		: strcmp(device, "sdl") == 0 ? static_cast<Recording*>(&diskRecording) : &nullRecording);
	if (!sink.Start(player)) {
		fprintf(stderr, "live_response: the marker hit was not heard\n");
		return "";
	}
	GameMixer* mixer = GameMixer::Default();
	printf("%s: %d frames at %d Hz; fixed latency %.2f ms (one buffer + the margin), the "
		"device's own %.2f ms\n", device, (int)mixer->BufferFrames(), (int)mixer->Rate(),
		mixer->Latency() / 1000.0, sink.DeviceLatency() / 1000.0);
	Bench bench{tracks, player, &sink};
	snooze(300000);

	const bigtime_t keyPeriods[] = {1000, 10000};
	const char* kinds[] = {"mute", "unmute", "edit"};
	double worst[3] = {0, 0, 0};
	double keyWhole = 0;
	for (bigtime_t period : keyPeriods) {
		for (int32 kind = 0; kind < 3; kind++) {
			std::vector<double> whole;
			std::vector<double> late = bench.KeyToSound(period, 10, kind, &whole);
			const double median = Median(late);
			const double most = late.empty() ? NAN : *std::max_element(late.begin(), late.end());
			printf("%s: %-6s at %6lld us: key to sound %6.1f ms median, %6.1f ms at most, "
				"beyond the first hit due after the key; whole %5.1f ms median, %5.1f at most "
				"(%zu trials)\n", device, kinds[kind], (long long)period, median, most,
				Median(whole), whole.empty() ? NAN : *std::max_element(whole.begin(),
				whole.end()), late.size());
			worst[kind] = std::max(worst[kind], std::isnan(median) ? 1e9 : median);
			if (period == 1000)
				keyWhole = std::max(keyWhole, std::isnan(Median(whole)) ? 1e9 : Median(whole));
		}
	}

	int64 lostAll = 0;
	std::vector<double> play10;
	for (bigtime_t period : {1000, 10000, 125000}) {
		int64 lost = 0, doubled = 0, heard = 0;
		std::vector<double> playMs;
		bench.StopPlay(period, 20, &lost, &doubled, &heard, &playMs);
		printf("%s: stop/play at %6lld us, 20 cycles: %lld hits heard, %lld lost, %lld doubled; "
			"play to first sound median %.1f ms\n", device, (long long)period, (long long)heard,
			(long long)lost, (long long)doubled, Median(playMs));
		lostAll += lost + doubled;
		if (period == 10000)
			play10 = playMs;
	}

	double cursorWorst = 0;
	for (bigtime_t period : {1000, 10000, 27900, 125000}) {
		std::vector<double> apart = bench.Cursor(period, period >= 100000 ? 4000000 : 2000000);
		const double median = Median(apart);
		printf("%s: cursor at %6lld us: cursor minus heard median %+.1f ms (%zu samples)\n",
			device, (long long)period, median, apart.size());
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
	printf("%s: cpu with eight tracks at 10 ms (player threads and mixer%s): %.2f %% of a core\n",
		device, jack ? ", and the capture client" : "", cpu);

	sink.Finish();
	delete player;
	char line[512];
	snprintf(line, sizeof line, "%1$smute_ms=%2$.1f %1$sunmute_ms=%3$.1f %1$sedit_ms=%4$.1f "
		"%1$sstopplay_lost=%5$lld %1$scursor_ms=%6$+.1f %1$splay_ms=%7$.1f %1$scpu_pct=%8$.2f "
		"%1$skey_ms=%9$.1f %1$sdevice_ms=%10$.2f", prefix, worst[0], worst[1], worst[2],
		(long long)lostAll, cursorWorst, Median(play10), cpu, keyWhole,
		sink.DeviceLatency() / 1000.0);
	return line;
}

// The child and the JACK server under way, for a stop by a signal: without a SIGTERM of its own
// a server keeps running, and keeps its entry in JACK's registry of servers.
volatile sig_atomic_t sChild = -1;
volatile sig_atomic_t sServer = -1;

void StopChildren(int)
{
	for (pid_t pid : {(pid_t)sChild, (pid_t)sServer}) {
		if (pid > 0) {
			kill(pid, SIGTERM);
			waitpid(pid, nullptr, 0);
		}
	}
	_exit(1);
}

// The figures of `device` from a child process of this program (the device is chosen once per
// process) with `environment` added, or "" (said why, and `failed` set) when the child failed.
std::string MeasureInChild(const char* device, const std::string& folder,
	const std::vector<std::pair<std::string, std::string>>& environment, bool* failed)
{
	const std::string summary = folder + "/" + device + ".txt";
	const std::string self = std::filesystem::read_symlink("/proc/self/exe");
	const char* argv[] = {self.c_str(), "--device", device, "--summary", summary.c_str(),
		nullptr};
	std::vector<std::string> names;
	for (char** entry = environ; *entry != nullptr; entry++)
		names.push_back(*entry);
	for (const auto& [name, value] : environment)
		names.push_back(name + "=" + value);
	std::vector<char*> envp;
	for (std::string& entry : names)
		envp.push_back(entry.data());
	envp.push_back(nullptr);
	pid_t child = -1;
	if (posix_spawn(&child, self.c_str(), nullptr, nullptr, const_cast<char**>(argv),
		envp.data()) != 0) {
		printf("%s: could not start %s\n", device, self.c_str());
		*failed = true;
		return "";
	}
	sChild = child;
	int status = 0;
	waitpid(child, &status, 0);
	sChild = -1;
	std::string line;
	std::ifstream in(summary);
	std::getline(in, line);
	if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || line.empty()) {
		printf("%s: the child failed (status %d)\n", device, status);
		*failed = true;
		return "";
	}
	return line;
}

// On a JACK dummy server of our own at 128 frames; "" when there is no jackd.
std::string MeasureOnJack(const std::string& folder, bool* failed)
{
	std::string why;
	if (!jacktest::jackd_available(&why)) {
		printf("jack: skipped: %s\n", why.c_str());
		return "";
	}
	jacktest::JackServer server(kJackRate, kJackPeriod, folder + "/jackd.log");
	if (!server.Start()) {
		printf("jack: jackd -d dummy did not start\n");
		*failed = true;
		return "";
	}
	sServer = server.Pid();
	// JackServer::Start names the server in JACK_DEFAULT_SERVER.
	std::string line = MeasureInChild("jack", folder, {{"KLAPO_AUDIO", "jack"}}, failed);
	server.Stop();
	sServer = -1;
	return line;
}

// On SDL's disk driver paced by the steady sink beside the build's program (build/lib), as a
// sound card with 512-frame buffers would; "" when the build has no steady sink.
std::string MeasureOnSdlDisk(const std::string& folder, bool* failed)
{
	const std::filesystem::path sink = std::filesystem::read_symlink("/proc/self/exe")
		.parent_path().parent_path() / "lib" / "libklapo_steady_sink.so";
	if (!std::filesystem::exists(sink)) {
		printf("sdl: skipped: no %s\n", sink.c_str());
		return "";
	}
	return MeasureInChild("sdl", folder, {{"KLAPO_AUDIO", "sdl"}, {"SDL_AUDIODRIVER", "disk"},
		{"SDL_DISKAUDIOFILE", folder + "/sdl.raw"}, {"LD_PRELOAD", sink.string()},
		{"KLAPO_STEADY_SINK", "512/44100"}}, failed);
}

// "a=1 b=2" as "prefix_a=1 prefix_b=2", after a space; "" stays "".
std::string Prefixed(const std::string& line, const char* prefix)
{
	std::string named;
	size_t at = 0;
	while (at < line.size()) {
		size_t end = line.find(' ', at);
		if (end == std::string::npos)
			end = line.size();
		named += std::string(" ") + prefix + line.substr(at, end - at);
		at = end + 1;
	}
	return named;
}

}  // namespace

int main(int argc, char** argv)
{
	std::string device, summary;
	for (int i = 1; i + 1 < argc; i += 2) {
		if (strcmp(argv[i], "--device") == 0)
			device = argv[i + 1];
		else if (strcmp(argv[i], "--summary") == 0)
			summary = argv[i + 1];
	}
	setvbuf(stdout, nullptr, _IOLBF, 0);
	char folder[] = "/tmp/klapo-live-XXXXXX";
	if (mkdtemp(folder) == nullptr)
		return 1;
	int status = 0;
	if (!device.empty()) {
		// One device alone: the JACK run's child, or a run asked for.
		const std::string line = Measure(device.c_str(), folder, "");
		if (!summary.empty())
			std::ofstream(summary) << line << "\n";
		else
			printf("%s\n", line.c_str());
		status = line.empty() ? 1 : 0;
	} else {
		// The children first, while this process has no threads of its own yet.
		signal(SIGINT, StopChildren);
		signal(SIGTERM, StopChildren);
		bool failed = false;
		const std::string jack = MeasureOnJack(folder, &failed);
		const std::string sdl = MeasureOnSdlDisk(folder, &failed);
		const std::string line = Measure("null", folder, "");
		if (line.empty() || failed)
			status = 1;
		printf("%s%s%s\n", line.c_str(), Prefixed(jack, "jack_").c_str(),
			Prefixed(sdl, "sdl_").c_str());
	}
	std::error_code ignored;
	std::filesystem::remove_all(folder, ignored);
	return status;
}
