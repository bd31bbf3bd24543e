#include "KlapoPlayer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <Application.h>
#include <EntryRef.h>
#include <GameMixer.h>
#include <LockRank.h>
#include <Message.h>
#include <SimpleGameSound.h>
#include <SoundDrop.h>
#include <SoundTransport.h>

#include "KlapoMessages.h"
#include "PulseGrid.h"
#include "PulseMidi.h"
#include "PulsePeriod.h"
#include "Song.h"
#include "TimelinePulses.h"
#include "TransportPulses.h"

namespace {

// How often the micro-pulse thread on a beat timeline asks again where its next pulse falls
// while it waits for it: a tempo change from the network may move it.
constexpr bigtime_t kTimelineRecheck = 5000;

}  // namespace

KlapoPlayer::KlapoPlayer(const char* name, int32 priority, Song& song, GameMixer& mixer)
	:
	BLooper(name, priority, 100),
	song(song),
	mixer(mixer),
	mPulseSpeed(0),
	soundThreadId(-1),
	pulseThreadId(-1),
	playing(false),
	fHeldVoice(nullptr),
	fMidi(mixer)
{
	// Every rate a hit asks for, the base rate plus up to the largest offset, goes through the
	// game kit's cheaper band resampler.
	set_game_sound_rate_band((float)(kBaseRate + kLargestFreqRange));
	SetLockRank(kLockRankPlayer, "player");
	for (std::atomic<BSimpleGameSound*>& voice : voices)
		voice.store(nullptr);
	for (int64& step : fStepSeen)
		step = -1;
	fRateAttribute = gs_attribute{kRateAttribute, 0, (float)kBaseRate, 0};
}

void KlapoPlayer::LogPulses(const char* path)
{
	if (fPulseLog == nullptr)
		fPulseLog = fopen(path, "w");
}

KlapoPlayer::~KlapoPlayer()
{
	// Stop waits for both threads, so the voices outlive every pulse.
	Stop();
	if (fGateSet)
		mixer.ClearHitGate(&fQueuedHits);
	for (std::atomic<BSimpleGameSound*>& voice : voices)
		delete voice.exchange(nullptr);
	if (fPulseLog != nullptr)
		fclose(fPulseLog);
}

void KlapoPlayer::MessageReceived(BMessage* message)
{
	switch (message->what) {
		case MSG_PLAY:
			if (playing)
				Stop();
			else
				Play();
			// The application's own look at the state may have come before this message was
			// handled (a busy machine); the button must end up showing the player's state.
			if (be_app != nullptr)
				be_app->PostMessage(MSG_PLAYER_STATE);
			break;
		case MSG_PULSE_SPEED:
		{
			// The period as the main window worked it out from its slider.
			int64 period;
			if (message->FindInt64("period", &period) == B_OK)
				SetMPulseSpeed(period);
			break;
		}
		case MSG_SYNC:
			SyncPulses();
			break;
		default:
			break;
	}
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
	BSimpleGameSound* sound = new BSimpleGameSound(&ref, &mixer);
	sound->SetTrackOutput((int32)which);
	voices[which].store(sound);
	if (sound->InitCheck() != B_OK) {
		printf("InitCheck() failed.\n");
		fflush(stdout);
		return -1;
	}
	return 0;
}

void KlapoPlayer::BetweenPulses(const std::function<void()>& change)
{
	std::lock_guard<std::mutex> lock(fPulseLock);
	change();
}

void KlapoPlayer::ReplaceVoice(int64 which, BSimpleGameSound* sound)
{
	if (which < 0 || which >= kTrackCount) {
		delete sound;
		return;
	}
	if (sound != nullptr)
		sound->SetTrackOutput((int32)which);
	// Between pulses the sound thread holds no voice, so the old one is free at once.
	delete voices[which].exchange(sound);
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
		while (fHeldVoice.load() == old || fNoteVoice.load() == old)
			snooze(50);
		delete old;
	}
}

void KlapoPlayer::Play()
{
	if (playing)
		return;
	fMidi.Start();
	if (!fGateSet) {
		mixer.SetHitGate(&fQueuedHits);
		fGateSet = true;
	}
	fMarksWritten = 0;
	// A stop takes back the stays it drops: nothing of an older scene is queued any more.
	fAtBar = false;
	for (int32 t = 0; t < kTrackCount; t++)
		fSceneSeam[t].store(fEntry[t], std::memory_order_relaxed);
	fLateAtPlay = mixer.LateCommands();
	fFellBehind = 0;
	if (soundThreadId == -1) {
		soundThreadId = spawn_thread(&KlapoPlayer::PlaySoundThread, "soundThread",
			B_URGENT_PRIORITY, this);
		if (soundThreadId >= 0)
			resume_thread(soundThreadId);
	}
	if (pulseThreadId == -1) {
		pulseThreadId = spawn_thread(&KlapoPlayer::MicroPulseThread, "microPulseThread",
			B_URGENT_PRIORITY, this);
		if (pulseThreadId >= 0) {
			send_data(pulseThreadId, soundThreadId, nullptr, 0);
			resume_thread(pulseThreadId);
		}
	}
	playing = true;
}

void KlapoPlayer::Stop()
{
	if (!playing)
		return;
	// The clock first, so that it stops handing over pulses for the stop code to queue behind.
	if (pulseThreadId >= 0)
		send_data(pulseThreadId, kStopCode, nullptr, 0);
	if (soundThreadId >= 0)
		send_data(soundThreadId, kStopCode, nullptr, 0);
	// The sound thread may have taken pulses just before its stop code: once stopped, no
	// playhead moves and no pulse goes out, so both threads are waited for. (A stop code ends
	// the pulse thread's sleep at once; the sound thread ends after the message it has taken.)
	if (soundThreadId >= 0)
		wait_for_thread(soundThreadId, nullptr);
	if (pulseThreadId >= 0)
		wait_for_thread(pulseThreadId, nullptr);
	soundThreadId = -1;
	pulseThreadId = -1;
	playing = false;
	// Pulses leave up to 50 ms before they are due: what they queued for after the stop is
	// taken back, so that the stop is heard when it is made, and so are the pulses themselves,
	// so that the next play goes on from the first step not heard.
	const bigtime_t from = mixer.StreamTime();
	if (sound_drop_from(mixer, from) == B_OK)
		TakeBackFrom(from);
	fMarksWritten = 0;
	fMidi.Stop();
	ReportMissedDeadlines();
}

void KlapoPlayer::TakeBackFrom(bigtime_t from)
{
	// The mixer drops what lands on the stop's frame or later; so does this.
	const int64 dropFrame = mixer.FrameOfStamp(from);
	const int64 written = fMarksWritten.load();
	for (int64 n = std::max<int64>(0, written - kMarkCount); n < written; n++) {
		PulseMark& mark = fMarks[n % kMarkCount];
		if (mixer.FrameOfStamp(mark.due.load()) < dropFrame)
			continue;
		for (int32 t = 0; t < kTrackCount; t++) {
			Track& track = song.tracks[t];
			// A playhead moved by hand (or a sync) since the last pulse stays where it was put.
			if (track.position == fLeftAt[t])
				track.position = mark.position[t].load(std::memory_order_relaxed);
			track.lastStep = mark.lastStep[t];
			fStepSeen[t] = mark.stepSeen[t];
			fEntry[t] = mark.entry[t];
		}
		return;
	}
}

float KlapoPlayer::HeardPosition(int32 which)
{
	if (which < 0 || which >= kTrackCount)
		return 0;
	const int64 written = fMarksWritten.load();
	if (!playing || written == 0)
		return song.tracks[which].position;
	const bigtime_t heard = mixer.HeardStreamTime();
	const int64 oldest = std::max<int64>(0, written - kMarkCount);
	int64 n = written - 1;
	while (n > oldest && fMarks[n % kMarkCount].due.load() > heard)
		n--;
	return fMarks[n % kMarkCount].position[which].load(std::memory_order_relaxed);
}

void KlapoPlayer::MarkPulse(bigtime_t due)
{
	const int64 n = fMarksWritten.load(std::memory_order_relaxed);
	PulseMark& mark = fMarks[n % kMarkCount];
	mark.due.store(due);
	for (int32 t = 0; t < kTrackCount; t++) {
		const Track& track = song.tracks[t];
		mark.position[t].store(track.position, std::memory_order_relaxed);
		mark.lastStep[t] = track.lastStep;
		mark.stepSeen[t] = fStepSeen[t];
		mark.entry[t] = fEntry[t];
	}
	fMarksWritten.store(n + 1);
}

// A machine too busy for the threads' lead makes hits sound late; that is said, not hidden.
void KlapoPlayer::ReportMissedDeadlines()
{
	const int64 late = mixer.LateCommands() - fLateAtPlay;
	const int64 behind = fFellBehind.load();
	if (late <= 0 && behind <= 0)
		return;
	fprintf(stderr, "klapo: the machine was too busy to keep time: %lld sound commands went out "
		"late (up to %lld frames), the clock fell a period behind %lld times\n",
		(long long)late, (long long)mixer.LatestByFrames(), (long long)behind);
}

bool KlapoPlayer::IsPlaying()
{
	return playing;
}

void KlapoPlayer::TriggerSound(int64 which, bigtime_t due)
{
	if (which < 0 || which >= kTrackCount)
		return;
	BSimpleGameSound* held = fHeldVoice.load();
	BSimpleGameSound* voice = held != nullptr ? held : HoldVoice((int32)which);
	if (voice != nullptr)
		voice->StartPlaying(due);
	if (held == nullptr)
		ReleaseVoice();
}

void KlapoPlayer::PlayNote(int32 which, float gain, bigtime_t stamp)
{
	if (which < 0 || which >= kTrackCount)
		return;
	BSimpleGameSound* voice;
	do {
		voice = voices[which].load();
		fNoteVoice.store(voice);
	} while (voices[which].load() != voice);
	if (voice != nullptr) {
		voice->SetGain(gain, 0, stamp);
		voice->StartPlaying(stamp);
	}
	fNoteVoice.store(nullptr);
}

int64 KlapoPlayer::GetMPulseSpeed()
{
	return mPulseSpeed;
}

void KlapoPlayer::SetMPulseSpeed(int64 period)
{
	mPulseSpeed = period;
	PublishTempo();
}

void KlapoPlayer::PublishTempo()
{
	// The tempo a transport's timebase master gives, should the device be one (only the player
	// that follows the transport says it, not a render's).
	const int64 period = mPulseSpeed;
	if (fFollowTransport && period > 0)
		sound_transport_set_timebase(60000000.0 / ((double)period * fPulsesPerBeat), 0);
}

void KlapoPlayer::IncrementPulseCounter(int16 which)
{
	if (which < 0 || which >= kTrackCount)
		return;
	Track& track = song.tracks[which];
	const LoopSpan loop = track.loop.Get();
	if (song.wholeSteps) {
		track.position = fWholeSteps[which].Advance(track.position, track.speed, loop);
		return;
	}
	fWholeSteps[which].Forget();
	track.position = default_advance(track.position, track.speed, loop);
}

void KlapoPlayer::SyncPulses()
{
	// Between pulses: inside one, the tracks it had already advanced and those it advanced
	// after the copy would end a step apart.
	std::lock_guard<std::mutex> lock(fPulseLock);
	float position = song.tracks[0].position;
	for (int32 t = 1; t < kTrackCount; t++)
		song.tracks[t].position = position;
}

void KlapoPlayer::ToLoopStarts()
{
	std::lock_guard<std::mutex> lock(fPulseLock);
	for (Track& track : song.tracks) {
		track.position = (float)track.loop.Left();
		track.lastStep = -1;
	}
}

void KlapoPlayer::ToSongPosition(int64 sixteenths)
{
	const int64 pulses = std::llround((double)std::max<int64>(sixteenths, 0) * fPulsesPerBeat / 4.0);
	std::lock_guard<std::mutex> lock(fPulseLock);
	for (Track& track : song.tracks) {
		track.position = playhead_after_pulses(track.loop.Get(), track.speed, song.wholeSteps,
			pulses);
		track.lastStep = -1;
	}
}

void KlapoPlayer::SetPulsesPerBeat(int32 pulses)
{
	if (pulses >= 1)
		fPulsesPerBeat = pulses;
	PublishTempo();
}

int32 KlapoPlayer::PulsesPerBeat()
{
	return fPulsesPerBeat;
}

void KlapoPlayer::Pulse(bigtime_t due, int8 sharedBar, int32 lineUp)
{
	std::lock_guard<std::mutex> lock(fPulseLock);
	// A scene queued for this bar (or at once) comes in before anything of the pulse is
	// worked out, so that its first pulse is this one.
	const bool atBar = sharedBar >= 0 ? sharedBar == 1 : fAtBar;
	fAtBar = false;
	if (atBar)
		fBarsInScene++;
	const int32 scene = song.sceneSwitch.TakeAt(song.tracks, atBar, fBarsInScene);
	if (scene >= 0)
		StartScene(scene, due);
	// After the last bar of a song: nothing more plays until it starts again.
	if (songEnd.Over(atBar, fBarsInScene))
		return;
	if (lineUp >= 0)
		LineUp(lineUp);
	// MIDI has no "now" stamp: a pulse without a due time is placed when it is worked on.
	const bigtime_t midiTime = due == kSoundNow ? mixer.StreamTime() : due;
	const bigtime_t wait = pulse_wait(GetMPulseSpeed());
	fMidi.Pulse(midiTime, wait, fPulsesPerBeat, song.tracks);
	// A receiver can follow the scenes: the new one's program, before its first notes.
	if (scene >= 0)
		fMidi.SceneStart(scene, midiTime);
	if (due != kSoundNow)
		MarkPulse(due);
	for (int16 t = 0; t < kTrackCount; t++) {
		CheckTrack(t, due, midiTime, wait);
		const float before = song.tracks[t].position;
		IncrementPulseCounter(t);
		fLeftAt[t] = song.tracks[t].position;
		if (t == 0 && fLeftAt[t] < before)
			fAtBar = true;
	}
	fPulsesDone.fetch_add(1, std::memory_order_release);
}

void KlapoPlayer::LineUp(int32 pulses)
{
	// Where a start on the bar `pulses` ago would have put the playheads by now.
	for (int16 t = 0; t < kTrackCount; t++) {
		Track& track = song.tracks[t];
		track.position = track.loop.Left();
		track.lastStep = -1;
		fWholeSteps[t].Forget();
		for (int32 i = 0; i < pulses; i++)
			IncrementPulseCounter(t);
	}
}

void KlapoPlayer::StartScene(int32 scene, bigtime_t due)
{
	fBarsInScene = 0;
	for (int32 t = 0; t < kTrackCount; t++) {
		// Every track starts a new stay, so its first step sounds even where the playhead
		// stood on it already.
		fStepSeen[t] = -1;
		fWholeSteps[t].Forget();
		fSceneSeam[t].store(fEntry[t] + 1, std::memory_order_relaxed);
	}
	PublishSceneStart(scene, fPulsesDone.load(std::memory_order_relaxed), due);
}

void KlapoPlayer::PublishSceneStart(int32 scene, int64 pulse, bigtime_t due)
{
	const uint64 sequence = fStartSequence.load(std::memory_order_relaxed);
	fStartSequence.store(sequence + 1, std::memory_order_relaxed);
	std::atomic_thread_fence(std::memory_order_release);
	fStartScene.store(scene, std::memory_order_relaxed);
	fStartPulse.store(pulse, std::memory_order_relaxed);
	fStartDue.store(due, std::memory_order_relaxed);
	fStartCount.fetch_add(1, std::memory_order_relaxed);
	fStartSequence.store(sequence + 2, std::memory_order_release);
}

KlapoPlayer::SceneStart KlapoPlayer::LastSceneStart()
{
	for (;;) {
		const uint64 before = fStartSequence.load(std::memory_order_acquire);
		SceneStart start;
		start.scene = fStartScene.load(std::memory_order_relaxed);
		start.pulse = fStartPulse.load(std::memory_order_relaxed);
		start.due = fStartDue.load(std::memory_order_relaxed);
		start.count = fStartCount.load(std::memory_order_relaxed);
		std::atomic_thread_fence(std::memory_order_acquire);
		if ((before & 1) == 0 && fStartSequence.load(std::memory_order_relaxed) == before)
			return start;
	}
}

bool KlapoPlayer::QueueScene(int32 index, bool atOnce, int32 afterBars)
{
	if (index < 0 || index >= song.SceneCount())
		return false;
	for (;;) {
		// Collected first: the sound thread may have switched since the last look.
		song.StoreCurrentScene();
		if (index == song.currentScene) {
			song.sceneSwitch.Cancel();
			return true;
		}
		if (!playing)
			break;
		if (song.sceneSwitch.Queue(song.scenes[index], song.currentScene, index, afterBars,
			atOnce))
			return true;
	}
	std::lock_guard<std::mutex> lock(fPulseLock);
	song.GoToScene(index);
	SceneReplacedByHand();
	return true;
}

void KlapoPlayer::SceneReplacedByHand()
{
	fAtBar = false;
	StartScene(song.currentScene, kSoundNow);
}

int32 KlapoPlayer::QueuedScene()
{
	song.CollectSwitch();
	return song.sceneSwitch.Queued();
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

namespace {

KLAPO_NONBLOCKING GameHit hit_of(const Track& track, int64 step)
{
	GameHit hit;
	hit.rate = (float)((double)track.freqRange * (double)track.freq[step] + kBaseRate);
	const float gliss = track.glissTime;
	hit.glide = std::isfinite(gliss) ? (bigtime_t)gliss : 0;
	hit.pan = track.pan[step];
	hit.gain = (float)((double)track.gain[step] * (double)track.trackGain);
	return hit;
}

}  // namespace

// The hit check for one track. The start carries its track and step: the mixer asks the track
// store again at its frame (QueuedHits), so that a mute, an unmute or an edit made while the
// pulse waits there still reaches it.
void KlapoPlayer::CheckTrack(int32 t, bigtime_t due, bigtime_t midiTime, bigtime_t wait)
{
	Track& track = song.tracks[t];
	int64 step = (int64)track.position;
	if (step != fStepSeen[t]) {
		fStepSeen[t] = step;
		fEntry[t]++;
	}
	BSimpleGameSound* voice = HoldVoice(t);
	if (voice == nullptr || step == track.lastStep || step < 0 || step >= kStepCapacity
		|| track.hits[step] == 0) {
		if (voice != nullptr && track.muted == 0 && step >= 0 && step < kStepCapacity)
			track.lastStep = step;
		ReleaseVoice();
		return;
	}
	GameHitStart start;
	start.track = t;
	start.step = (int32)step;
	start.entry = fEntry[t];
	start.hit = hit_of(track, step);
	if (track.muted != 0) {
		// Not examined (lastStep stays), but sent once, in case the track is unmuted before
		// the hit is due.
		start.sentMuted = true;
		if (fMutedSent[t] != fEntry[t])
			voice->StartHit(start, due);
		fMutedSent[t] = fEntry[t];
		ReleaseVoice();
		return;
	}
	voice->StartHit(start, due);
	fMidi.Hit(t, start.hit.gain, midiTime, wait);
	track.lastStep = step;
	ReleaseVoice();
}

KLAPO_NONBLOCKING bool KlapoPlayer::QueuedHits::Admit(const GameHitStart& start, GameHit* hit)
{
	const int32 t = start.track;
	if (t < 0 || t >= kTrackCount || start.step < 0 || start.step >= kStepCapacity)
		return !start.sentMuted;
	if (start.entry == fAdmitted[t])
		return false;
	// A start of the scene before the one now in the tracks sounds as it was sent.
	if ((int32)(start.entry - fPlayer->fSceneSeam[t].load(std::memory_order_relaxed)) < 0) {
		if (start.sentMuted)
			return false;
		fAdmitted[t] = start.entry;
		*hit = start.hit;
		return true;
	}
	const Track& track = fPlayer->song.tracks[t];
	if (track.muted != 0 || track.hits[start.step] == 0)
		return false;
	fAdmitted[t] = start.entry;
	*hit = hit_of(track, start.step);
	return true;
}

int32 KlapoPlayer::PlaySoundThread(void* data)
{
	KlapoPlayer* player = static_cast<KlapoPlayer*>(data);
	GameMixer& mixer = player->mixer;
	for (;;) {
		// The pulses' due times come with their code; a pulse without one is stamped when made.
		PulseMessage pulses;
		int32 code = receive_data(nullptr, &pulses, sizeof(pulses));
		if (code == kStopCode)
			break;
		const int32 count = std::clamp(pulses.count, 0, kMostPulsesPerMessage);
		for (int32 i = 0; i < count; i++) {
			const bigtime_t due = pulses.due[i];
			player->Pulse(due, count == 1 ? pulses.sharedBar : (int8)-1,
				count == 1 ? pulses.lineUp : -1);
			if (player->fPulseLog != nullptr && due != kSoundNow)
				fprintf(player->fPulseLog, "%lld\n", (long long)mixer.OutputTimeOfStamp(due));
		}
		if (player->fPulseLog != nullptr)
			fflush(player->fPulseLog);
	}
	return 0;
}

void KlapoPlayer::SetBeatTimeline(BeatTimeline* timeline)
{
	fTimeline.store(timeline);
}

int32 KlapoPlayer::MicroPulseThread(void* data)
{
	KlapoPlayer* player = static_cast<KlapoPlayer*>(data);
	GameMixer& mixer = player->mixer;
	thread_id soundThread = receive_data(nullptr, nullptr, 0);
	thread_id self = find_thread(nullptr);
	// Pulses keep their places on the grid, so wake-up delays neither add up into a wandering
	// tempo nor move a hit: each pulse carries its due time to the sound thread.
	// The grid starts on a frame, as a render's does, so that every pulse falls on the frame
	// it falls on in a render of the same state, whatever the period.
	// The first pulse goes out at once, so it needs no lead of its own beyond the mixer's
	// margin: play is heard one fixed latency after the key, as a hit is. (After the MIDI
	// clock that runs while stopped, whose last clocks are stamped ahead, it comes after them.)
	const bigtime_t firstLead = player->fMidi.ClockAlways()
		? PulseMidi::kIdleClockLead + kSoundLatencyMargin : kSoundLatencyMargin;
	PulseGrid grid;
	grid.Anchor(sound_time_on_frame(mixer, mixer.StreamTime() + firstLead),
		pulse_wait(player->GetMPulseSpeed()));
	// On a shared beat timeline the pulses fall on its beats instead; playback that starts on
	// one waits for its next bar.
	TimelinePulses beats;  // chooses its first pulse on the timeline's start beat
	BeatTimeline* following = player->fTimeline.load();
	bigtime_t lastDue = kSoundNow;  // the stamp of the last pulse sent, either way
	TransportPulses transport;
	bool onTransport = false;
	for (;;) {
		if (has_data(self) && receive_data(nullptr, nullptr, 0) == kStopCode)
			break;
		SoundTransport cycle;
		if (player->fFollowTransport && mixer.Transport(&cycle)) {
			if (!player->FollowTransportCycle(transport, cycle, soundThread, &lastDue))
				break;
			onTransport = true;
			continue;
		}
		if (onTransport) {
			// The transport went (its server did): the beat goes on from its last pulse.
			onTransport = false;
			const bigtime_t period = pulse_wait(player->GetMPulseSpeed());
			grid.Anchor(sound_time_on_frame(mixer, lastDue != kSoundNow ? lastDue + period
				: mixer.StreamTime() + kPulseLead), period);
		}
		BeatTimeline* timeline = player->fTimeline.load();
		if (timeline != following) {
			// Joined while playing: on at the timeline's first pulse after the last one heard.
			// Left: the beat goes on from the timeline's last pulse at its period.
			const bigtime_t period = pulse_wait(player->GetMPulseSpeed());
			if (timeline != nullptr && lastDue != kSoundNow)
				beats.Join(mixer.OutputTimeOfStamp(lastDue));
			else if (timeline != nullptr)
				beats.Restart(false);
			else if (lastDue != kSoundNow)
				grid.Anchor(sound_time_on_frame(mixer, lastDue + period), period);
			else
				grid.Anchor(sound_time_on_frame(mixer, mixer.StreamTime() + kPulseLead), period);
			following = timeline;
		}
		if (timeline != nullptr) {
			if (player->fLineUpAsked.exchange(false))
				beats.LineUpAtNextBar();
			// Asked afresh until it goes out, so that a tempo change moves a pulse not yet sent.
			const bigtime_t latency = mixer.OutputLatency();
			const bigtime_t leaves = beats.Next(*timeline, player->PulsesPerBeat(), system_time(),
				kPulseLead, latency, pulse_wait(player->GetMPulseSpeed()));
			const bigtime_t due = mixer.StreamTimeAt(leaves - latency);
			const bigtime_t ahead = due - kPulseLead - mixer.StreamTime();
			if (ahead > 0) {
				wait_for_data(ahead < kTimelineRecheck ? ahead : kTimelineRecheck);
				continue;
			}
			// Bar lock: a start on the timeline's bar begins every loop at its left point, so
			// that programs started together are on the same step.
			if (beats.StartsPlayback()) {
				std::lock_guard<std::mutex> lock(player->fPulseLock);
				for (Track& track : player->song.tracks) {
					track.position = track.loop.Left();
					track.lastStep = -1;
				}
			}
			PulseMessage pulse;
			pulse.due[0] = due;
			// A queued scene comes in on the shared bar.
			const int64 perBar = std::max<int64>(1,
				std::llround(timeline->Quantum() * player->PulsesPerBeat()));
			pulse.sharedBar = ((beats.NextPulse() % perBar) + perBar) % perBar == 0 ? 1 : 0;
			// Joined while playing: the playheads line up on the next bar.
			pulse.lineUp = (int32)beats.LineUp(perBar);
			if (send_data(soundThread, kPulseCode, &pulse, sizeof(pulse)) == B_BAD_THREAD_ID)
				break;
			beats.Advance(leaves);
			lastDue = due;
			continue;
		}
		// The pulse due one lead from now, and those due within a span after it.
		PulseMessage pulses;
		pulses.count = 0;
		bigtime_t waited = 0;
		const bigtime_t now = mixer.StreamTime();
		do {
			const bigtime_t placed = grid.Due();
			const bigtime_t due = grid.Place(now, kSoundLatencyMargin, kPulseLead);
			if (due != placed)
				player->fFellBehind++;
			pulses.due[pulses.count++] = due;
			const bigtime_t wait = pulse_wait(player->GetMPulseSpeed());
			grid.Advance(wait);
			waited += wait;
		} while (pulses.count < kMostPulsesPerMessage
			&& grid.Due() <= pulses.due[0] + kPulseBatchSpan);
		// The sound thread has ended (Stop reached it first): nothing is left to pulse.
		if (send_data(soundThread, kPulseCode, &pulses, sizeof(pulses)) == B_BAD_THREAD_ID)
			break;
		lastDue = pulses.due[pulses.count - 1];
		// Sleep until the stream is one lead short of the next pulse, but never longer than
		// the periods just sent: a stream that has stopped (a device that does not pull) must
		// not stop the clock.
		const bigtime_t latest = system_time() + waited;
		for (;;) {
			bigtime_t ahead = grid.Due() - kPulseLead - mixer.StreamTime();
			bigtime_t left = latest - system_time();
			bigtime_t nap = ahead < left ? ahead : left;
			// A stop code ends the sleep at once, so stopping and quitting never wait a period.
			if (nap <= 0 || wait_for_data(nap))
				break;
		}
	}
	if (player->fFollowTransport)
		sound_transport_ready(false);
	return 0;
}
