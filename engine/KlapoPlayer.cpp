#include "KlapoPlayer.h"

#include <cmath>
#include <cstdio>

#include <EntryRef.h>
#include <Message.h>
#include <SimpleGameSound.h>
#include <Slider.h>

#include "Klapo.h"
#include "KlapoMessages.h"
#include "PulsePeriod.h"

KlapoPlayer::KlapoPlayer(const char* name, int32 priority)
	:
	BLooper(name, priority, 100),
	app(klapo_app()),
	mPulseSpeed(0),
	soundThreadId(-1),
	pulseThreadId(-1),
	playing(false),
	fHeldVoice(nullptr),
	fRunningThreads(0)
{
	for (std::atomic<BSimpleGameSound*>& voice : voices)
		voice.store(nullptr);
	fRateAttribute = gs_attribute{kRateAttribute, 0, (float)kBaseRate, 0};
}

KlapoPlayer::~KlapoPlayer()
{
	Stop();
	// The threads may still be finishing a pulse or a sleep; the voices must outlive them.
	while (fRunningThreads.load(std::memory_order_acquire) > 0)
		snooze(1000);
	for (std::atomic<BSimpleGameSound*>& voice : voices)
		delete voice.exchange(nullptr);
}

void KlapoPlayer::MessageReceived(BMessage* message)
{
	switch (message->what) {
		case MSG_PLAY:
			if (playing)
				Stop();
			else
				Play();
			break;
		case MSG_PULSE_SPEED:
		{
			void* source = nullptr;
			if (message->FindPointer("source", &source) != B_OK || source == nullptr)
				break;
			// Any sender may post this message: read only the pulse slider, and only while the
			// window that owns it is alive and locked.
			if (source != fPulseSlider || fPulseWindow == nullptr
				|| BLooper::LockIfAlive(fPulseWindow, 100000) != B_OK)
				break;
			double position = fPulseSlider->Position();
			fPulseWindow->Unlock();
			SetMPulseSpeed((int64)(position * position * position * 1000000.0));
			break;
		}
		case MSG_SYNC:
			SyncPulses();
			break;
		default:
			break;
	}
}

void KlapoPlayer::SetPulseSlider(BSlider* slider, BLooper* window)
{
	Lock();
	fPulseSlider = slider;
	fPulseWindow = window;
	Unlock();
}

bool KlapoPlayer::QuitRequested()
{
	Stop();
	return true;
}

int32 KlapoPlayer::InitSound(entry_ref ref, int64 which)
{
	if (which < 0 || which >= kTrackCount)
		return -1;
	RetireVoice(which);
	BSimpleGameSound* sound = new BSimpleGameSound(&ref);
	voices[which].store(sound);
	if (sound->InitCheck() != B_OK) {
		printf("InitCheck() failed.\n");
		fflush(stdout);
		return -1;
	}
	return 0;
}

void KlapoPlayer::RemoveSound(int64 which)
{
	if (which >= 0 && which < kTrackCount)
		RetireVoice(which);
}

void KlapoPlayer::RetireVoice(int64 which)
{
	BSimpleGameSound* old = voices[which].exchange(nullptr);
	if (old != nullptr) {
		// The sound thread re-checks the slot after announcing its hold, so once it is seen
		// not holding the old voice it never will again.
		while (fHeldVoice.load() == old)
			snooze(50);
		delete old;
	}
}

void KlapoPlayer::Play()
{
	if (playing)
		return;
	if (soundThreadId == -1) {
		fRunningThreads.fetch_add(1);
		soundThreadId = spawn_thread(&KlapoPlayer::PlaySoundThread, "soundThread",
			B_URGENT_PRIORITY, this);
		if (soundThreadId >= 0)
			resume_thread(soundThreadId);
		else
			fRunningThreads.fetch_sub(1);
	}
	if (pulseThreadId == -1) {
		fRunningThreads.fetch_add(1);
		pulseThreadId = spawn_thread(&KlapoPlayer::MicroPulseThread, "microPulseThread",
			B_URGENT_PRIORITY, this);
		if (pulseThreadId >= 0) {
			send_data(pulseThreadId, soundThreadId, nullptr, 0);
			resume_thread(pulseThreadId);
		} else {
			fRunningThreads.fetch_sub(1);
		}
	}
	playing = true;
}

void KlapoPlayer::Stop()
{
	if (!playing)
		return;
	if (soundThreadId >= 0)
		send_data(soundThreadId, kStopCode, nullptr, 0);
	if (pulseThreadId >= 0)
		send_data(pulseThreadId, kStopCode, nullptr, 0);
	soundThreadId = -1;
	pulseThreadId = -1;
	playing = false;
}

bool KlapoPlayer::IsPlaying()
{
	return playing;
}

void KlapoPlayer::TriggerSound(int64 which)
{
	if (which < 0 || which >= kTrackCount)
		return;
	BSimpleGameSound* held = fHeldVoice.load();
	BSimpleGameSound* voice = held != nullptr ? held : HoldVoice((int32)which);
	if (voice != nullptr)
		voice->StartPlaying();
	if (held == nullptr)
		ReleaseVoice();
}

int64 KlapoPlayer::GetMPulseSpeed()
{
	return mPulseSpeed;
}

void KlapoPlayer::SetMPulseSpeed(int64 period)
{
	mPulseSpeed = period;
}

void KlapoPlayer::IncrementPulseCounter(int16 which)
{
	if (which < 0 || which >= kTrackCount)
		return;
	Track& track = app->tracks[which];
	LoopSpan loop = track.loop.Get();
	double position = track.position;
	double speed = track.speed;
	if (position + speed > loop.loopRight)
		track.position = (float)(position - loop.loopLength);
	else
		track.position = (float)(position + speed);
}

void KlapoPlayer::SyncPulses()
{
	float position = app->tracks[0].position;
	for (int32 t = 1; t < kTrackCount; t++)
		app->tracks[t].position = position;
}

void KlapoPlayer::Pulse()
{
	std::lock_guard<std::mutex> lock(fPulseLock);
	for (int16 t = 0; t < kTrackCount; t++) {
		CheckTrack(t);
		IncrementPulseCounter(t);
	}
}

BSimpleGameSound* KlapoPlayer::HoldVoice(int32 t)
{
	for (;;) {
		BSimpleGameSound* voice = voices[t].load();
		fHeldVoice.store(voice);
		if (voices[t].load() == voice)
			return voice;
	}
}

void KlapoPlayer::ReleaseVoice()
{
	fHeldVoice.store(nullptr);
}

// The hit check for one track, in the order rate, pan, gain, start.
void KlapoPlayer::CheckTrack(int32 t)
{
	Track& track = app->tracks[t];
	BSimpleGameSound* voice = HoldVoice(t);
	if (voice == nullptr || track.muted != 0) {
		ReleaseVoice();
		return;
	}
	int64 step = (int64)track.position;
	if (step == track.lastStep || step < 0 || step >= kStepCapacity) {
		ReleaseVoice();
		return;
	}
	if (track.hits[step] != 0) {
		float rate = (float)((double)track.freqRange * (double)track.freq[step] + kBaseRate);
		float gliss = track.glissTime;
		fRateAttribute.duration = std::isfinite(gliss) ? (bigtime_t)gliss : 0;
		fRateAttribute.value = rate;
		voice->SetAttributes(&fRateAttribute, 1);
		voice->SetPan(track.pan[step], 0);
		voice->SetGain((float)((double)track.gain[step] * (double)track.trackGain), 0);
		TriggerSound(t);
	}
	track.lastStep = step;
	ReleaseVoice();
}

int32 KlapoPlayer::PlaySoundThread(void* data)
{
	KlapoPlayer* player = static_cast<KlapoPlayer*>(data);
	for (;;) {
		int32 code = receive_data(nullptr, nullptr, 0);
		if (code == kStopCode)
			break;
		player->Pulse();
	}
	player->fRunningThreads.fetch_sub(1, std::memory_order_release);
	return 0;
}

int32 KlapoPlayer::MicroPulseThread(void* data)
{
	KlapoPlayer* player = static_cast<KlapoPlayer*>(data);
	thread_id soundThread = receive_data(nullptr, nullptr, 0);
	thread_id self = find_thread(nullptr);
	// Each sleep ends one period after the previous one was due, not after this thread woke,
	// so wake-up delays do not add up into a wandering tempo.
	bigtime_t due = system_time();
	for (;;) {
		if (has_data(self) && receive_data(nullptr, nullptr, 0) == kStopCode)
			break;
		// The sound thread has ended (Stop reached it first): nothing is left to pulse, and at
		// period 0 this loop would otherwise spin until its own stop code arrives.
		if (send_data(soundThread, kPulseCode, nullptr, 0) == B_BAD_THREAD_ID)
			break;
		bigtime_t period = pulse_wait(player->GetMPulseSpeed());
		bigtime_t now = system_time();
		due += period;
		// A sound thread that held the pulse for longer than a period slows the clock: the
		// schedule starts afresh instead of catching up.
		if (due < now)
			due = now + period;
		snooze_until(due, B_SYSTEM_TIMEBASE);
	}
	player->fRunningThreads.fetch_sub(1, std::memory_order_release);
	return 0;
}
