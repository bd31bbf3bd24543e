// The program's one game-sound device: a mixer of every voice into the audio back end's float
// stereo buffers. Opened on first use.
//
// Callers post time-stamped commands through a lock-free queue; the audio callback places each
// one at the device frame one buffer plus a small margin behind its stamp, so that sounds keep
// their spacing to the sample. Voices are retired through lock-free stacks and freed off the
// callback thread.
#pragma once

#include <atomic>

#include <SupportDefs.h>

#include "FrameClock.h"
#include "GameVoice.h"
#include "LockFreeQueue.h"

class AudioDevice;

struct MixerCommand {
	enum Kind : uint8 { kStart, kStop, kRate, kPan, kGain };

	Kind kind = kStart;
	GameVoice* voice = nullptr;
	bigtime_t stamp = 0;
	bigtime_t duration = 0;
	float value = 0;
	uint64 generation = 0;
};

// Where commands land: at their stamp plus the fixed latency, or (as a plain game-sound library
// does, for comparison) at the start of the next buffer.
enum class CommandPlacement { kExact, kNextBuffer };

class GameMixer {
public:
	// Any thread except the audio callback. The mixer, with its device opened on first use.
	static GameMixer* Get();

	// Any thread except the audio callback. Stamps the command now and queues it;
	// B_WOULD_BLOCK when the queue is full (the command is dropped).
	status_t Post(MixerCommand command);
	// Any thread except the audio callback. The voice gets no more commands from its owner; the
	// mixer drops it and frees it once the callback no longer holds it.
	void Retire(GameVoice* voice);
	// Any thread except the audio callback. Frees the voices the callback has let go of.
	void Collect();

	// Any thread.
	bigtime_t Now();
	int32 Rate() const { return fRate; }
	int32 BufferFrames() const { return fBufferFrames; }
	bigtime_t Latency() const { return fLatency; }
	const char* DeviceName() const;
	// Any thread (benchmarks).
	void SetPlacement(CommandPlacement placement);

	// Audio callback.
	KLAPO_NONBLOCKING void Render(float* out, int32 frames, bigtime_t now);

private:
	// A command waits with the time it is due, not a frame: the frame is worked out anew in
	// each callback, so that it follows what the frame clock learns meanwhile.
	struct Pending {
		bigtime_t due;
		MixerCommand command;
	};

	static constexpr int32 kMaxActive = 256;
	static constexpr int32 kMaxPending = 1024;

	GameMixer();
	void Open();
	static KLAPO_NONBLOCKING void RenderHook(void* cookie, float* out, int32 frames,
		bigtime_t now);

	KLAPO_NONBLOCKING void TakeRetireRequests();
	KLAPO_NONBLOCKING void DrainCommands();
	KLAPO_NONBLOCKING void ReleaseRetired();
	KLAPO_NONBLOCKING void Apply(const MixerCommand& command, int64 frame);
	KLAPO_NONBLOCKING void Activate(GameVoice* voice);
	KLAPO_NONBLOCKING void Deactivate(GameVoice* voice);
	KLAPO_NONBLOCKING int64 FramesFor(bigtime_t duration) const;
	KLAPO_NONBLOCKING int64 FrameOf(const Pending& pending) const;

	AudioDevice* fDevice = nullptr;
	int32 fRate = 44100;
	int32 fBufferFrames = kMaxRenderFrames;
	bigtime_t fLatency = 0;
	std::atomic<CommandPlacement> fPlacement{CommandPlacement::kExact};

	LockFreeQueue<MixerCommand, 8192> fCommands;
	std::atomic<GameVoice*> fRetireRequests{nullptr};
	std::atomic<GameVoice*> fRetired{nullptr};

	// Callback state.
	FrameClock fClock;
	int64 fFrame = 0;
	GameVoice* fActive[kMaxActive];
	int32 fActiveCount = 0;
	Pending fPending[kMaxPending];
	int32 fPendingCount = 0;
	GameVoice* fRetiring = nullptr;
};
