#include "GameMixer.h"

#include <cmath>
#include <cstring>
#include <mutex>
#include <thread>

#include "AudioOutput.h"
#include "GameSoundDefs.h"
#include "SoundDrop.h"
#include "audio/AudioDevice.h"

namespace {

constexpr int32 kDeviceRate = 44100;

}  // namespace

void check_audio_choice()
{
	check_audio_device_choice();
}

GameMixer* GameMixer::Default()
{
	// Never destroyed: the device thread may run until the process ends.
	static GameMixer* sMixer = nullptr;
	static std::once_flag sOnce;
	std::call_once(sOnce, [] {
		sMixer = new GameMixer();
		sMixer->Start(open_audio_device(kDeviceRate, kMaxRenderFrames, &GameMixer::RenderHook,
			sMixer, audio_output_options()));
	});
	return sMixer;
}

GameMixer::GameMixer(AudioDevice* device)
{
	fOpenStatus = device->Open(kDeviceRate, kMaxRenderFrames, &GameMixer::RenderHook, this);
	Start(device);
}

GameMixer::~GameMixer()
{
	delete fDevice;
	// No callback runs now: whatever waits to be freed, at whichever stage, goes.
	TakeRetireRequests();
	for (GameVoice* voice = fRetiring; voice != nullptr; ) {
		GameVoice* next = voice->nextRetiring;
		delete voice;
		voice = next;
	}
	fRetiring = nullptr;
	Collect();
}

void GameMixer::Start(AudioDevice* device)
{
	fDevice = device;
	fRate = fDevice->Rate();
	fTrackOutputs = fDevice->TrackOutputCount();
	fFollowDevice = fDevice->ExactCallbackTimes();
	fClock.FollowDevice(fFollowDevice);
	FollowBufferSize(fDevice->BufferFrames());
	fStampLatencyFrames = fLatencyFrames.load(std::memory_order_relaxed);
	// Until the first callback, the stream's first frame is now.
	fClockTime.store((double)fDevice->Now(), std::memory_order_relaxed);
	fClockUsPerFrame.store(1e6 / fRate, std::memory_order_relaxed);
	fDevice->Start();
}

KLAPO_NONBLOCKING void GameMixer::FollowBufferSize(int32 frames)
{
	const bigtime_t latency = (bigtime_t)((double)frames * 1e6 / fRate) + kSoundLatencyMargin;
	fBufferFrames.store(frames, std::memory_order_relaxed);
	fLatency.store(latency, std::memory_order_relaxed);
	fLatencyFrames.store(llround((double)latency * fRate / 1e6), std::memory_order_relaxed);
	fClock.Reset(fRate, frames);
}

KLAPO_NONBLOCKING void GameMixer::RenderHook(void* cookie, float* out, int32 frames,
	bigtime_t now)
{
	static_cast<GameMixer*>(cookie)->Render(out, frames, now);
}

const char* GameMixer::DeviceName() const
{
	return fDevice->Name();
}

bool GameMixer::Transport(SoundTransport* transport) const
{
	return fDevice->Transport(transport);
}

bool GameMixer::RequestTransport(TransportRequest request, int64 frame)
{
	return fDevice->RequestTransport(request, frame);
}

bigtime_t GameMixer::Now()
{
	return fDevice->Now();
}

void GameMixer::SetPlacement(CommandPlacement placement)
{
	fPlacement.store(placement, std::memory_order_relaxed);
}

void GameMixer::SetHitGate(HitGate* gate)
{
	fHitGate.store(gate);
}

void GameMixer::ClearHitGate(HitGate* gate)
{
	HitGate* expected = gate;
	fHitGate.compare_exchange_strong(expected, nullptr);
	// The callback announces its use before it reads the gate, so once it is seen out of it
	// after the gate went, it never takes that gate again.
	while (fGateInUse.load())
		std::this_thread::sleep_for(std::chrono::microseconds(50));
}

bigtime_t GameMixer::HeardStreamTime()
{
	return StreamTime() - OutputLatency();
}

void GameMixer::ReadClock(int64* frame, double* time, double* usPerFrame) const
{
	uint32 before, after;
	do {
		before = fClockSequence.load(std::memory_order_acquire);
		*frame = fClockFrame.load(std::memory_order_relaxed);
		*time = fClockTime.load(std::memory_order_relaxed);
		*usPerFrame = fClockUsPerFrame.load(std::memory_order_relaxed);
		std::atomic_thread_fence(std::memory_order_acquire);
		after = fClockSequence.load(std::memory_order_relaxed);
	} while ((before & 1) != 0 || before != after);
}

bigtime_t GameMixer::StreamTime()
{
	return StreamTimeAt(Now());
}

bigtime_t GameMixer::StreamTimeAt(bigtime_t when) const
{
	int64 frame;
	double time, usPerFrame;
	ReadClock(&frame, &time, &usPerFrame);
	// Stamps land at a fixed distance from their own frame, set when the device opened. Should
	// the buffer grow (or shrink) since, a sound made now must still land after the buffers
	// under way: now moves on (or back) in stream time by the difference instead, and what is
	// already on the stream's grid keeps its frames.
	const double frames = (double)frame + ((double)when - time) / usPerFrame
		+ (double)(fLatencyFrames.load(std::memory_order_relaxed) - fStampLatencyFrames);
	return llround(frames * 1e6 / fRate);
}

bigtime_t GameMixer::OutputTimeOfStamp(bigtime_t stamp) const
{
	int64 frame;
	double time, usPerFrame;
	ReadClock(&frame, &time, &usPerFrame);
	return llround(time + (double)(FrameOfStamp(stamp) - frame) * usPerFrame)
		+ fDevice->OutputLatency();
}

bigtime_t GameMixer::OutputLatency() const
{
	return Latency() + fDevice->OutputLatency();
}

KLAPO_NONBLOCKING int64 GameMixer::FrameOfStamp(bigtime_t stamp) const
{
	return llround((double)stamp * fRate / 1e6) + fStampLatencyFrames;
}

// Audio callback. A writer that never waits: readers retry while the count is odd or moved.
KLAPO_NONBLOCKING void GameMixer::PublishClock()
{
	const uint32 sequence = fClockSequence.load(std::memory_order_relaxed);
	fClockSequence.store(sequence + 1, std::memory_order_relaxed);
	std::atomic_thread_fence(std::memory_order_release);
	fClockFrame.store(fClock.Frame(), std::memory_order_relaxed);
	fClockTime.store(fClock.Time(), std::memory_order_relaxed);
	fClockUsPerFrame.store(fClock.UsPerFrame(), std::memory_order_relaxed);
	fClockSequence.store(sequence + 2, std::memory_order_release);
}

status_t midi_send(GameMixer& mixer, const uint8* bytes, int32 size, bigtime_t when)
{
	if (size < 1 || size > 3)
		return B_BAD_VALUE;
	MixerCommand command;
	command.kind = MixerCommand::kMidi;
	command.stamp = when;
	command.value = (float)size;
	for (int32 i = 0; i < size; i++)
		command.generation |= (uint64)bytes[i] << (8 * i);
	return mixer.Post(command);
}

status_t sound_drop_from(GameMixer& mixer, bigtime_t from)
{
	MixerCommand command;
	command.kind = MixerCommand::kDropFrom;
	command.stamp = from;
	return mixer.Post(command);
}

status_t GameMixer::Post(MixerCommand command)
{
	if (command.stamp == kSoundNow)
		command.stamp = StreamTime();
	return fCommands.Push(command) ? B_OK : B_WOULD_BLOCK;
}

void GameMixer::Retire(GameVoice* voice)
{
	// Every command the owner posted for this voice has claimed its cell by now; the voice may
	// be freed once the callback has taken all of them.
	voice->retireTicket = fCommands.PushCount();
	GameVoice* head = fRetireRequests.load(std::memory_order_relaxed);
	do {
		voice->nextRetired = head;
	} while (!fRetireRequests.compare_exchange_weak(head, voice, std::memory_order_release,
		std::memory_order_relaxed));
	Collect();
}

void GameMixer::Collect()
{
	GameVoice* voice = fRetired.exchange(nullptr, std::memory_order_acquire);
	while (voice != nullptr) {
		GameVoice* next = voice->nextRetired;
		delete voice;
		voice = next;
	}
}

KLAPO_NONBLOCKING int64 GameMixer::FramesFor(bigtime_t duration) const
{
	if (duration <= 0)
		return 0;
	return (int64)((double)duration * fRate / 1e6 + 0.5);
}

// Never before this callback's buffer: a command that arrives late plays at once.
KLAPO_NONBLOCKING int64 GameMixer::FrameOf(const Pending& pending) const
{
	return pending.frame < fFrame ? fFrame : pending.frame;
}

// Retire requests first: a request seen here guarantees that every command posted for that
// voice before it is visible to the drain that follows.
KLAPO_NONBLOCKING void GameMixer::TakeRetireRequests()
{
	GameVoice* voice = fRetireRequests.exchange(nullptr, std::memory_order_acquire);
	while (voice != nullptr) {
		GameVoice* next = voice->nextRetired;
		voice->retiring = true;
		Deactivate(voice);
		int32 kept = 0;
		for (int32 i = 0; i < fPendingCount; i++) {
			if (fPending[i].command.voice != voice)
				fPending[kept++] = fPending[i];
		}
		fPendingCount = kept;
		voice->nextRetiring = fRetiring;
		fRetiring = voice;
		voice = next;
	}
}

KLAPO_NONBLOCKING void GameMixer::DrainCommands()
{
	const bool exact = fPlacement.load(std::memory_order_relaxed) == CommandPlacement::kExact;
	MixerCommand command;
	while (fPendingCount < kMaxPending && fCommands.Pop(command)) {
		if (command.kind == MixerCommand::kDropFrom) {
			DropFrom(exact ? FrameOfStamp(command.stamp) : fFrame);
			continue;
		}
		if (command.kind != MixerCommand::kMidi
			&& (command.voice == nullptr || command.voice->retiring))
			continue;
		// Next-buffer placement: due now, so at the start of this callback's buffer.
		int64 frame = exact ? FrameOfStamp(command.stamp) : 0;
		if (exact && frame < fFrame) {
			fLateCommands.fetch_add(1, std::memory_order_relaxed);
			if (fFrame - frame > fLatestByFrames.load(std::memory_order_relaxed))
				fLatestByFrames.store(fFrame - frame, std::memory_order_relaxed);
		}
		// Keep the list ordered by frame, in arrival order within a frame.
		int32 at = fPendingCount;
		while (at > 0 && fPending[at - 1].frame > frame) {
			fPending[at] = fPending[at - 1];
			at--;
		}
		fPending[at] = Pending{frame, command};
		fPendingCount++;
	}
}

namespace {

KLAPO_NONBLOCKING bool IsNoteOff(const MixerCommand& command)
{
	if (command.kind != MixerCommand::kMidi)
		return false;
	const uint8 status = (uint8)(command.generation & 0xf0);
	const uint8 velocity = (uint8)(command.generation >> 16);
	return status == 0x80 || (status == 0x90 && command.value >= 3 && velocity == 0);
}

}  // namespace

KLAPO_NONBLOCKING void GameMixer::DropFrom(int64 frame)
{
	int32 kept = 0;
	for (int32 i = 0; i < fPendingCount; i++) {
		const Pending pending = fPending[i];
		if (FrameOf(pending) < frame || IsNoteOff(pending.command))
			fPending[kept++] = pending;
		else if (pending.command.kind == MixerCommand::kStart
			|| (pending.command.kind == MixerCommand::kHit && !pending.command.sentMuted))
			pending.command.voice->DropStart(pending.command.generation);
	}
	fPendingCount = kept;
}

KLAPO_NONBLOCKING void GameMixer::ReleaseRetired()
{
	const size_t popped = fCommands.PopCount();
	GameVoice** link = &fRetiring;
	while (*link != nullptr) {
		GameVoice* voice = *link;
		if (popped >= voice->retireTicket) {
			*link = voice->nextRetiring;
			GameVoice* head = fRetired.load(std::memory_order_relaxed);
			do {
				voice->nextRetired = head;
			} while (!fRetired.compare_exchange_weak(head, voice, std::memory_order_release,
				std::memory_order_relaxed));
		} else {
			link = &voice->nextRetiring;
		}
	}
}

KLAPO_NONBLOCKING void GameMixer::Activate(GameVoice* voice)
{
	if (voice->activeIndex >= 0 || fActiveCount >= kMaxActive)
		return;
	voice->activeIndex = fActiveCount;
	fActive[fActiveCount++] = voice;
}

KLAPO_NONBLOCKING void GameMixer::Deactivate(GameVoice* voice)
{
	int32 index = voice->activeIndex;
	if (index < 0)
		return;
	GameVoice* last = fActive[--fActiveCount];
	fActive[index] = last;
	last->activeIndex = index;
	voice->activeIndex = -1;
}

KLAPO_NONBLOCKING void GameMixer::Apply(const MixerCommand& command, int64 frame)
{
	GameVoice* voice = command.voice;
	switch (command.kind) {
		case MixerCommand::kStart:
			Activate(voice);
			if (voice->activeIndex >= 0)
				voice->Start(frame, command.generation);
			else
				voice->endedGeneration.store(command.generation, std::memory_order_release);
			break;
		case MixerCommand::kStop:
			voice->Stop();
			break;
		case MixerCommand::kRate:
			voice->SetRate(command.value, frame, FramesFor(command.duration));
			break;
		case MixerCommand::kPan:
			voice->SetPan(command.value, frame, FramesFor(command.duration));
			break;
		case MixerCommand::kGain:
			voice->SetGain(command.value, frame, FramesFor(command.duration));
			break;
		case MixerCommand::kMidi:
		{
			uint8 bytes[3] = {(uint8)command.generation, (uint8)(command.generation >> 8),
				(uint8)(command.generation >> 16)};
			fDevice->WriteMidi((int32)(frame - fFrame), bytes, (int32)command.value);
			break;
		}
		case MixerCommand::kHit:
			ApplyHit(command, frame);
			break;
		case MixerCommand::kDropFrom:
			break;  // never pending: DrainCommands carries it out
	}
}

// A hit sounds as its track stands when its frame comes, not as it stood when it was sent.
KLAPO_NONBLOCKING void GameMixer::ApplyHit(const MixerCommand& command, int64 frame)
{
	GameVoice* voice = command.voice;
	GameHitStart start;
	start.track = command.track;
	start.step = command.step;
	start.entry = command.entry;
	start.sentMuted = command.sentMuted;
	start.hit = GameHit{command.value, command.duration, command.pan, command.gain};
	GameHit hit = start.hit;
	bool sounds = !start.sentMuted;
	fGateInUse.store(true);
	HitGate* gate = fHitGate.load();
	if (gate != nullptr)
		sounds = gate->Admit(start, &hit);
	fGateInUse.store(false);
	if (!sounds) {
		// A start sent for a muted track was never counted as one.
		if (!start.sentMuted)
			voice->DropStart(command.generation);
		return;
	}
	voice->SetRate(hit.rate, frame, FramesFor(hit.glide));
	voice->SetPan(hit.pan, frame, 0);
	voice->SetGain(hit.gain, frame, 0);
	MixerCommand begin = command;
	begin.kind = MixerCommand::kStart;
	Apply(begin, frame);
}

KLAPO_NONBLOCKING bool GameMixer::RenderWithTrack(GameVoice* voice, float* to, int32 frames,
	int64 at, float* const* tracks)
{
	const int32 output = voice->trackOutput.load(std::memory_order_relaxed);
	if (output < 0 || output >= fTrackOutputs)
		return voice->Render(to, frames, at);
	memset(fTrackScratch, 0, sizeof(float) * 2 * frames);
	const bool sounding = voice->Render(fTrackScratch, frames, at);
	float* track = tracks[output] + (at - fFrame) * 2;
	for (int32 i = 0; i < frames * 2; i++) {
		to[i] += fTrackScratch[i];
		track[i] += fTrackScratch[i];
	}
	return sounding;
}

KLAPO_NONBLOCKING void GameMixer::Render(float* out, int32 frames, bigtime_t now)
{
	// Frames that passed unheard (the device was held up for longer than it renders into the
	// void): the stream moves on by them, so that its time stays the device's.
	if (out == nullptr) {
		fFrame += frames;
		return;
	}
	const int32 bufferFrames = fDevice->BufferFrames();
	if (bufferFrames != fBufferFrames.load(std::memory_order_relaxed))
		FollowBufferSize(bufferFrames);
	if (fFollowDevice)
		fClock.SetDevicePace(fDevice->CallbackUsPerFrame());
	fClock.Update(fFrame, now);
	PublishClock();
	TakeRetireRequests();
	DrainCommands();
	ReleaseRetired();

	memset(out, 0, sizeof(float) * 2 * frames);
	// Only a device with track outputs (JACK's, asked for them) pays for them.
	float* const* tracks = fTrackOutputs > 0 ? fDevice->TrackBuffers() : nullptr;
	if (tracks != nullptr) {
		for (int32 t = 0; t < fTrackOutputs; t++)
			memset(tracks[t], 0, sizeof(float) * 2 * frames);
	}
	const int64 end = fFrame + frames;
	int64 at = fFrame;
	int32 next = 0;  // first pending command not yet applied
	while (at < end) {
		int64 due = 0;
		while (next < fPendingCount && (due = FrameOf(fPending[next])) <= at) {
			Apply(fPending[next].command, at);
			next++;
		}
		int64 stop = at + kMaxRenderFrames < end ? at + kMaxRenderFrames : end;
		if (next < fPendingCount && due < stop)
			stop = due;
		int32 count = (int32)(stop - at);
		float* to = out + (at - fFrame) * 2;
		for (int32 i = fActiveCount - 1; i >= 0; i--) {
			GameVoice* voice = fActive[i];
			const bool sounding = tracks != nullptr
				? RenderWithTrack(voice, to, count, at, tracks)
				: voice->Render(to, count, at);
			if (!sounding)
				Deactivate(voice);
		}
		at = stop;
	}
	// Commands due later stay, in order, for the next buffers.
	int32 kept = 0;
	for (int32 i = next; i < fPendingCount; i++)
		fPending[kept++] = fPending[i];
	fPendingCount = kept;

	for (int32 i = 0; i < frames * 2; i++) {
		float value = out[i];
		out[i] = value > 1.0f ? 1.0f : (value < -1.0f ? -1.0f : value);
	}
	fFrame = end;
}
