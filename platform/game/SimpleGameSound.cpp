#include "SimpleGameSound.h"

#include <EntryRef.h>

#include "GameMixer.h"
#include "GameVoice.h"
#include "SoundFile.h"
#include "SoundRate.h"

BSimpleGameSound::BSimpleGameSound(const entry_ref* file, GameMixer* mixer)
	:
	fInitStatus(B_NO_INIT),
	fMixer(mixer != nullptr ? mixer : GameMixer::Default()),
	fVoice(nullptr),
	fFileChannels(0),
	fFileFrames(0),
	fFileRate(0)
{
	if (file == nullptr || file->path() == nullptr) {
		fInitStatus = B_BAD_VALUE;
		return;
	}
	fMixer->Collect();

	SoundData data;
	fInitStatus = decode_sound_file(file->path(), data);
	if (fInitStatus != B_OK)
		return;
	fFileChannels = data.fileChannels;
	fFileFrames = data.frames;
	fFileRate = data.rate;
	// At the device's rate once and for all (the rate is fixed while the device is open): a
	// hit at the sound's own pitch is then a copy. Should that fail (memory), each hit
	// converts from the file's rate instead, as pitched hits always do.
	convert_sound_rate(data, fMixer->Rate());
	GameVoice* voice = new GameVoice(data, fMixer->Rate());
	fInitStatus = voice->Init();
	if (fInitStatus != B_OK) {
		delete voice;
		return;
	}
	fVoice = voice;
}

BSimpleGameSound::~BSimpleGameSound()
{
	if (fVoice != nullptr) {
		StopPlaying();
		fMixer->Retire(fVoice);
	}
}

status_t BSimpleGameSound::InitCheck() const
{
	return fInitStatus;
}

namespace {

status_t post(GameMixer* mixer, GameVoice* voice, MixerCommand::Kind kind, float value,
	bigtime_t duration, bigtime_t when = kSoundNow)
{
	if (voice == nullptr)
		return B_NO_INIT;
	MixerCommand command;
	command.kind = kind;
	command.voice = voice;
	command.value = value;
	command.duration = duration;
	command.stamp = when;
	return mixer->Post(command);
}

}  // namespace

status_t BSimpleGameSound::SetAttributes(gs_attribute* attributes, size_t count,
	bigtime_t when)
{
	if (fVoice == nullptr)
		return B_NO_INIT;
	if (attributes == nullptr)
		return B_BAD_VALUE;
	status_t result = B_OK;
	for (size_t i = 0; i < count; i++) {
		if (attributes[i].attribute != B_GS_SAMPLING_RATE)
			continue;
		status_t status = post(fMixer, fVoice, MixerCommand::kRate, attributes[i].value,
			attributes[i].duration, when);
		if (status != B_OK)
			result = status;
	}
	return result;
}

status_t BSimpleGameSound::SetPan(float pan, bigtime_t duration, bigtime_t when)
{
	return post(fMixer, fVoice, MixerCommand::kPan, pan, duration, when);
}

status_t BSimpleGameSound::SetGain(float gain, bigtime_t duration, bigtime_t when)
{
	return post(fMixer, fVoice, MixerCommand::kGain, gain, duration, when);
}

status_t BSimpleGameSound::StartPlaying(bigtime_t when)
{
	if (fVoice == nullptr)
		return B_NO_INIT;
	MixerCommand command;
	command.kind = MixerCommand::kStart;
	command.voice = fVoice;
	command.stamp = when;
	command.generation = fVoice->startsPosted.fetch_add(1, std::memory_order_acq_rel) + 1;
	status_t status = fMixer->Post(command);
	if (status != B_OK)
		fVoice->endedGeneration.store(command.generation, std::memory_order_release);
	return status;
}

status_t BSimpleGameSound::StartHit(const GameHitStart& start, bigtime_t when)
{
	if (fVoice == nullptr)
		return B_NO_INIT;
	MixerCommand command;
	command.kind = MixerCommand::kHit;
	command.voice = fVoice;
	command.stamp = when;
	command.value = start.hit.rate;
	command.duration = start.hit.glide;
	command.pan = start.hit.pan;
	command.gain = start.hit.gain;
	command.track = (int16)start.track;
	command.step = (int16)start.step;
	command.entry = start.entry;
	command.sentMuted = start.sentMuted;
	command.generation = start.sentMuted
		? fVoice->startsPosted.load(std::memory_order_acquire)
		: fVoice->startsPosted.fetch_add(1, std::memory_order_acq_rel) + 1;
	status_t status = fMixer->Post(command);
	if (status != B_OK && !start.sentMuted)
		fVoice->endedGeneration.store(command.generation, std::memory_order_release);
	return status;
}

status_t BSimpleGameSound::StopPlaying()
{
	if (fVoice == nullptr)
		return B_NO_INIT;
	fVoice->stoppedGeneration.store(fVoice->startsPosted.load(std::memory_order_acquire),
		std::memory_order_release);
	return post(fMixer, fVoice, MixerCommand::kStop, 0, 0);
}

bool BSimpleGameSound::IsPlaying()
{
	if (fVoice == nullptr)
		return false;
	uint64 posted = fVoice->startsPosted.load(std::memory_order_acquire);
	uint64 ended = fVoice->endedGeneration.load(std::memory_order_acquire);
	uint64 stopped = fVoice->stoppedGeneration.load(std::memory_order_acquire);
	return posted > ended && posted > stopped;
}

void BSimpleGameSound::SetTrackOutput(int32 output)
{
	if (fVoice != nullptr)
		fVoice->trackOutput.store(output < 0 ? -1 : output, std::memory_order_relaxed);
}

int64 BSimpleGameSound::FrameCount() const
{
	return fVoice != nullptr ? fFileFrames : 0;
}

float BSimpleGameSound::FrameRate() const
{
	return fVoice != nullptr ? (float)fFileRate : 0.0f;
}

int32 BSimpleGameSound::ChannelCount() const
{
	return fFileChannels;
}
