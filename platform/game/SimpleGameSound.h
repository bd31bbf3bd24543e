// A sound decoded whole from a file and played through the program's game-sound device.
//
// The file is decoded on the constructing thread. Every other operation only posts a
// time-stamped command to the mixer and returns at once, so any thread may call them (the
// player's sound thread does, on every hit); none of them waits for the audio callback.
// `when` is the stream time the operation belongs to (SoundClock.h): kSoundNow for the moment
// of the call, or a time the caller planned, so that a late thread does not move the sound.
#pragma once

#include <GameSoundDefs.h>
#include <HitGate.h>
#include <SoundClock.h>

struct entry_ref;
class GameMixer;
class GameVoice;

class BSimpleGameSound {
public:
	// Any thread except the audio callback. Decodes the whole file and converts it to the
	// mixer's frame rate; InitCheck tells whether that worked. The sound plays through `mixer`,
	// which outlives it; nullptr for the program's live one (GameMixer::Default).
	BSimpleGameSound(const entry_ref* file, GameMixer* mixer = nullptr);
	// Any thread except the audio callback. Stops the sound; its memory is released once the
	// audio callback no longer holds it. Never waits for the callback.
	virtual ~BSimpleGameSound();

	// Any thread. B_OK when the sound is usable; otherwise every operation below does nothing.
	status_t InitCheck() const;

	// Any thread. Only B_GS_SAMPLING_RATE is understood: the rate glides linearly to `value`
	// over `duration` microseconds. Other attributes are ignored.
	status_t SetAttributes(gs_attribute* attributes, size_t count, bigtime_t when = kSoundNow);
	// Any thread. -1 left, 0 middle, +1 right (balance law: the middle leaves both channels at
	// full level), reached over `duration` microseconds.
	status_t SetPan(float pan, bigtime_t duration = 0, bigtime_t when = kSoundNow);
	// Any thread. Linear gain, reached over `duration` microseconds.
	status_t SetGain(float gain, bigtime_t duration = 0, bigtime_t when = kSoundNow);
	// Any thread. Plays from the start; a voice still sounding fades its old tail out over
	// about 2 ms.
	status_t StartPlaying(bigtime_t when = kSoundNow);
	// Any thread. Sets the rate, pan and gain and plays from the start, all at `when`, unless the
	// mixer's hit gate, asked at that frame, says otherwise (HitGate.h); then nothing changes.
	// A start sent for a muted track does not count as playing (IsPlaying) until it sounds.
	status_t StartHit(const GameHitStart& start, bigtime_t when = kSoundNow);
	// Any thread. Fades the sound out over about 2 ms.
	status_t StopPlaying();
	// Any thread. True from StartPlaying until the sound ends or is stopped.
	bool IsPlaying();
	// Any thread. The device's track output that carries this sound alone beside the main mix
	// (-1, the default: none); a device without that output ignores it.
	void SetTrackOutput(int32 output);

	// Any thread. What the file held: frames decoded, its own rate and channel count (the
	// sound plays converted to the device's rate).
	int64 FrameCount() const;
	float FrameRate() const;
	int32 ChannelCount() const;

private:
	BSimpleGameSound(const BSimpleGameSound&) = delete;
	BSimpleGameSound& operator=(const BSimpleGameSound&) = delete;

	status_t fInitStatus;
	GameMixer* fMixer;
	GameVoice* fVoice;
	int32 fFileChannels;
	int64 fFileFrames;
	double fFileRate;
};
