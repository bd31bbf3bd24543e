// A game-sound device: a mixer of every voice into one audio back end's float stereo buffers.
// The program's live device is the default mixer (opened on first use); a render to a file has
// a mixer of its own over an offline device, so that it never meets live playback.
//
// Callers post commands stamped with a stream time (SoundClock.h) through a lock-free queue;
// the audio callback places each one at the frame its stamp falls on, one buffer plus a small
// margin later, so that sounds keep their spacing to the sample. Voices are retired through
// lock-free stacks and freed off the callback thread.
#pragma once

#include <atomic>

#include <SupportDefs.h>

#include "FrameClock.h"
#include "GameVoice.h"
#include "HitGate.h"
#include "LockFreeQueue.h"
#include "SoundClock.h"
#include "SoundTransport.h"

class AudioDevice;

struct MixerCommand {
	// kMidi carries no voice: `generation` holds up to three bytes of a MIDI message, the
	// first in the lowest byte, and `value` their count. kDropFrom carries none either: every
	// command queued before it that would land at its stamp or later is dropped, but MIDI
	// note-offs (a note already sounding still ends). kHit is a start that names its track and
	// step (GameHitStart): the hit gate decides at the frame whether and how it sounds, `value`,
	// `duration`, `pan` and `gain` being its rate, glide, pan and gain as sent.
	enum Kind : uint8 { kStart, kStop, kRate, kPan, kGain, kMidi, kDropFrom, kHit };

	Kind kind = kStart;
	GameVoice* voice = nullptr;
	bigtime_t stamp = kSoundNow;  // stream time
	bigtime_t duration = 0;
	float value = 0;
	uint64 generation = 0;
	float pan = 0;
	float gain = 1;
	int16 track = -1;
	int16 step = 0;
	uint32 entry = 0;
	bool sentMuted = false;
};

// Where commands land: at their stamp's frame plus the fixed latency, or (as a plain game-sound
// library does, for comparison) at the start of the next buffer.
enum class CommandPlacement { kExact, kNextBuffer };

class GameMixer {
public:
	// Any thread except the audio callback. The program's live mixer, with its device (the one
	// KLAPO_AUDIO chooses) opened on first use. Never destroyed.
	static GameMixer* Default();
	// Any thread except the audio callback. A mixer over `device` (not yet opened; the mixer
	// owns it from now on), opened and started; InitCheck says whether the device opened (an
	// offline device always does).
	explicit GameMixer(AudioDevice* device);
	// The owner, once no callback can run any more (a device that only renders when asked, such
	// as the offline one) and every sound made for this mixer is gone: frees the voices still
	// waiting to be freed and the device.
	~GameMixer();
	GameMixer(const GameMixer&) = delete;
	GameMixer& operator=(const GameMixer&) = delete;
	status_t InitCheck() const { return fOpenStatus; }
	// Any thread. The device the mixer renders for.
	AudioDevice* Device() const { return fDevice; }

	// Any thread except the audio callback. Queues the command (a stamp of kSoundNow becomes
	// the stream time now); B_WOULD_BLOCK when the queue is full (the command is dropped).
	status_t Post(MixerCommand command);
	// Any thread except the audio callback. The voice gets no more commands from its owner; the
	// mixer drops it and frees it once the callback no longer holds it.
	void Retire(GameVoice* voice);
	// Any thread except the audio callback. Frees the voices the callback has let go of.
	void Collect();

	// Any thread. The device clock's time.
	bigtime_t Now();
	// Any thread except the audio callback. The stream time of this moment, as the device's
	// frame clock estimates it from the callbacks so far, and at `when` on the device's clock
	// (the system_time() clock for every device but the offline one).
	bigtime_t StreamTime();
	bigtime_t StreamTimeAt(bigtime_t when) const;
	// Any thread except the audio callback. When a sound stamped `stamp` leaves the device, on
	// the device's clock as the frame clock places that frame now, and how long after its stamp
	// a sound leaves: the fixed latency (one buffer and the margin) plus the device's own.
	bigtime_t OutputTimeOfStamp(bigtime_t stamp) const;
	bigtime_t OutputLatency() const;
	// Any thread. The device frame a stamp lands on: its own frame plus the fixed latency (as
	// it was when the device opened, whatever buffer size the device has moved to since).
	KLAPO_NONBLOCKING int64 FrameOfStamp(bigtime_t stamp) const;
	// Any thread (benchmarks). Commands that arrived after their frame had been rendered (and
	// so played at the start of a later buffer), and the most frames any of them was late.
	int64 LateCommands() const { return fLateCommands.load(std::memory_order_relaxed); }
	int64 LatestByFrames() const { return fLatestByFrames.load(std::memory_order_relaxed); }
	int32 Rate() const { return fRate; }
	int32 BufferFrames() const { return fBufferFrames.load(std::memory_order_relaxed); }
	bigtime_t Latency() const { return fLatency.load(std::memory_order_relaxed); }
	const char* DeviceName() const;
	// Any thread except the audio callback. The device's transport as the last audio cycle saw
	// it (SoundTransport.h); false when the device has none.
	bool Transport(SoundTransport* transport) const;
	// Any thread except the audio callback. Rolls, stops or moves (to `frame`) the device's
	// transport; false when the device has none.
	bool RequestTransport(TransportRequest request, int64 frame);
	// Any thread (benchmarks).
	void SetPlacement(CommandPlacement placement);
	// Any thread except the audio callback. The gate that confirms every kHit start (null:
	// they sound as sent). Clearing it (only the gate set goes) waits until the callback no
	// longer uses it.
	void SetHitGate(HitGate* gate);
	void ClearHitGate(HitGate* gate);
	// Any thread. The stream time of the frame the device plays out now: the callback's own
	// clock less the mixer's fixed latency and the device's, so that what was stamped with it
	// is being heard.
	bigtime_t HeardStreamTime();

	// Audio callback.
	KLAPO_NONBLOCKING void Render(float* out, int32 frames, bigtime_t now);

private:
	// A command waits with the frame it is due at, worked out from its stamp alone.
	struct Pending {
		int64 frame;
		MixerCommand command;
	};

	static constexpr int32 kMaxActive = 256;
	// Room for everything pulses sent ahead may queue: at the shortest period some 50 pulses of
	// eight tracks, each hit four commands.
	static constexpr int32 kMaxPending = 2048;

	GameMixer() = default;
	// Takes the opened device and lets it pull.
	void Start(AudioDevice* device);
	static KLAPO_NONBLOCKING void RenderHook(void* cookie, float* out, int32 frames,
		bigtime_t now);

	KLAPO_NONBLOCKING void TakeRetireRequests();
	KLAPO_NONBLOCKING void DrainCommands();
	KLAPO_NONBLOCKING void DropFrom(int64 frame);
	KLAPO_NONBLOCKING void ReleaseRetired();
	KLAPO_NONBLOCKING void Apply(const MixerCommand& command, int64 frame);
	KLAPO_NONBLOCKING void ApplyHit(const MixerCommand& command, int64 frame);
	KLAPO_NONBLOCKING void Activate(GameVoice* voice);
	KLAPO_NONBLOCKING void Deactivate(GameVoice* voice);
	KLAPO_NONBLOCKING int64 FramesFor(bigtime_t duration) const;
	KLAPO_NONBLOCKING int64 FrameOf(const Pending& pending) const;
	KLAPO_NONBLOCKING void PublishClock();
	// Audio callback. Mixes one voice into `to` and, through the voice's track output, into
	// that output's buffer too: the same samples in both. False once the voice has gone quiet.
	KLAPO_NONBLOCKING bool RenderWithTrack(GameVoice* voice, float* to, int32 frames, int64 at,
		float* const* tracks);
	// Any thread except the audio callback. The frame clock as the last callback published it.
	void ReadClock(int64* frame, double* time, double* usPerFrame) const;
	// Audio callback (or before the device runs). The latency covers one buffer of the size
	// the device uses now; a JACK server may change it while playing.
	KLAPO_NONBLOCKING void FollowBufferSize(int32 frames);

	AudioDevice* fDevice = nullptr;
	status_t fOpenStatus = B_OK;
	bool fFollowDevice = false;  // the device's callback times and pace are taken as they are
	int32 fTrackOutputs = 0;     // the device's track outputs, fixed once it is open
	int32 fRate = 44100;
	std::atomic<int32> fBufferFrames{kMaxRenderFrames};
	std::atomic<bigtime_t> fLatency{0};
	std::atomic<int64> fLatencyFrames{0};
	int64 fStampLatencyFrames = 0;  // set before the device runs
	std::atomic<CommandPlacement> fPlacement{CommandPlacement::kExact};
	std::atomic<HitGate*> fHitGate{nullptr};
	std::atomic<bool> fGateInUse{false};

	LockFreeQueue<MixerCommand, 8192> fCommands;
	std::atomic<GameVoice*> fRetireRequests{nullptr};
	std::atomic<GameVoice*> fRetired{nullptr};

	// The frame clock as the last callback left it, for StreamTime on other threads: a
	// sequence count (odd while the callback writes) and the frame, its time and the pace.
	std::atomic<uint32> fClockSequence{0};
	std::atomic<int64> fClockFrame{0};
	std::atomic<double> fClockTime{0};
	std::atomic<double> fClockUsPerFrame{0};
	std::atomic<int64> fLateCommands{0};
	std::atomic<int64> fLatestByFrames{0};

	// Callback state.
	FrameClock fClock;
	int64 fFrame = 0;
	GameVoice* fActive[kMaxActive];
	int32 fActiveCount = 0;
	Pending fPending[kMaxPending];
	int32 fPendingCount = 0;
	GameVoice* fRetiring = nullptr;
	// Where a voice with a track output renders before it is added to both buffers.
	float fTrackScratch[kMaxRenderFrames * 2];
};
