// The player: owns the eight voices, runs the micro-pulse clock and the sound thread, and on
// every pulse fires each track whose playhead enters a new step with a hit.
//
// Threads: the player's looper thread runs MessageReceived and QuitRequested (and so Play,
// Stop and SyncPulses); the application thread calls InitSound and IsPlaying; the sound thread
// runs Pulse and TriggerSound; the micro-pulse thread only reads the period.
#pragma once

#include <atomic>
#include <cstdio>
#include <functional>
#include <mutex>

#include <GameSoundDefs.h>
#include <HitGate.h>
#include <SoundClock.h>
#include <Looper.h>
#include <OS.h>

#include "PulseMidi.h"
#include "PulsePeriod.h"
#include "Relaxed.h"
#include "SongMode.h"
#include "WholeStepPlayhead.h"

struct entry_ref;
class BMessage;
class BSimpleGameSound;
class BeatTimeline;
class GameMixer;
class Song;
class TransportPulses;
struct SoundTransport;

static constexpr int32 kRateAttribute = 130;
static constexpr double kBaseRate = 44100.0;

// The only traffic between the micro-pulse thread and the sound thread: kPulseCode with a
// PulseMessage (a message without data is one pulse, stamped when it is worked on), and
// kStopCode.
static constexpr int32 kPulseCode = 333;
static constexpr int32 kStopCode = 999;

// The micro-pulse thread wakes one lead (kPulseLead) before its next pulse and sends it
// together with every pulse due within this span after it, in one message: at short periods
// both threads wake once for several pulses (on a virtual machine a wake-up costs more than a
// pulse's work: at a 10 ms period five pulses travel together). Each keeps its own due time,
// so a pulse leaves between one lead and one lead plus this span before it is due. Its hits
// are confirmed against the tracks when the mixer takes them (QueuedHits), so an edit is still
// heard one fixed latency after it is made, and a stop takes back the pulses it drops.
static constexpr bigtime_t kPulseBatchSpan = 40000;
// At the shortest period.
static constexpr int32 kMostPulsesPerMessage = (int32)(kPulseBatchSpan / kShortestPulseWait) + 1;

// A message of only one due time is one pulse. `sharedBar`: on a beat timeline, whether its
// one pulse starts the timeline's bar (1) or not (0); -1 off a timeline, where a bar is one
// round of track 0's loop. `lineUp`: -1, or before its one pulse every playhead goes to its
// loop's left point and on by that many pulses (the bar lock of a clock already playing).
struct PulseMessage {
	bigtime_t due[kMostPulsesPerMessage] = {kSoundNow};
	int32 count = 1;
	int8 sharedBar = -1;
	int32 lineUp = -1;
};

class KlapoPlayer : public BLooper {
public:
	// Application thread. A looper with that name and priority and a port capacity of 100 that
	// plays the tracks of `song` into `mixer` (the program's live one, or a render's own), both
	// of which outlive it.
	KlapoPlayer(const char* name, int32 priority, Song& song, GameMixer& mixer);
	// Player's looper thread (it quits). Stops (so waits for the sound and micro-pulse threads
	// to end), then deletes every voice.
	~KlapoPlayer() override;

	// Player's looper thread. MSG_PLAY toggles, MSG_PULSE_SPEED sets the period in its int64
	// "period" (microseconds; without it nothing happens), MSG_SYNC syncs; every other message
	// is ignored.
	void MessageReceived(BMessage* message) override;
	// Player's looper thread. Stops playback and agrees.
	bool QuitRequested() override;

	// Application thread. Replaces the voice of track `which` with one made from the file:
	// 0, or -1 and "InitCheck() failed.\n" when the file cannot be played. Safe while playing.
	// A voice put in (here or by ReplaceVoice) also sounds on the device's track output
	// `which`, where it has one.
	int32 InitSound(entry_ref ref, int64 which);
	// Application thread. Track `which` has no sound any more. Safe while playing.
	void RemoveSound(int64 which);
	// Application thread. Runs `change` between two pulses, so that no pulse sees a part of
	// it (waits for the pulse in progress, if any; playback goes on). Inside `change`,
	// ReplaceVoice puts a track's new voice (decoded beforehand, or null) in place and deletes
	// the old one, which so falls silent with the others of the same change.
	void BetweenPulses(const std::function<void()>& change);
	void ReplaceVoice(int64 which, BSimpleGameSound* sound);
	// Player's looper thread. Starts both threads unless playing.
	void Play();
	// Player's looper thread. Sends the stop code to both threads unless stopped and waits
	// for them to end (the sound thread finishes the pulses it has taken, if any).
	void Stop();
	// Any thread.
	bool IsPlaying();
	// Sound thread. Starts the voice of track `which` (the caller knows it exists), stamped
	// with `due`, the due time of the pulse being worked on.
	void TriggerSound(int64 which, bigtime_t due = kSoundNow);
	// The MIDI input's thread (one thread only). Starts the voice of track `which`, if it has
	// one, at `gain`, stamped `stamp`: a played note, beside whatever the pulses play.
	void PlayNote(int32 which, float gain, bigtime_t stamp);

	// Any thread. The micropulse period in microseconds.
	int64 GetMPulseSpeed();
	// Any thread (the looper thread, from the slider). Stored as given, without bounds.
	void SetMPulseSpeed(int64 period);
	// Sound thread. Advances one track's playhead, wrapping at its loop.
	void IncrementPulseCounter(int16 which);
	// Player's looper thread. Copies track 0's position to tracks 1 to 7, between two pulses.
	void SyncPulses();
	// Any thread, between two pulses. Every playhead to its loop's left point, its step to
	// be played afresh (a MIDI Start: from the top of the bar).
	void ToLoopStarts();
	// Any thread, between two pulses. Every playhead where that many sixteenths (a quarter
	// of a beat each) from its loop's left point take it (a MIDI Song Position Pointer).
	void ToSongPosition(int64 sixteenths);

	// Any thread. Where track `which`'s playhead stood for the pulse being heard now (the
	// mixer's clock less the output latency), while playing; its position otherwise.
	float HeardPosition(int32 which);

	// Sound thread (tests may call it on their own thread while stopped). One pulse: the hit
	// check and the advance of every track, tracks 0 to 7 in order. Every sound the pulse
	// starts or changes is stamped `due`, the pulse's place on the clock's grid (a stream time,
	// SoundClock.h), so it lands on that pulse's frame however late this thread runs; kSoundNow
	// stamps them with the moment they are made. `sharedBar` as PulseMessage's: a queued scene
	// comes in on the pulse that starts a bar. `lineUp` as PulseMessage's.
	void Pulse(bigtime_t due = kSoundNow, int8 sharedBar = -1, int32 lineUp = -1);
	// Any thread. On a beat timeline while playing, the playheads line up on its next bar (a
	// peer joined and the session's bar moved).
	void LineUpOnNextBar() { fLineUpAsked.store(true); }

	// Thread functions of the sound thread and the micro-pulse thread; `data` is the player.
	static int32 PlaySoundThread(void* data);
	static int32 MicroPulseThread(void* data);

	// Any thread. The pulses fall on `timeline`'s beats from the next pulse on (playback
	// started on it waits for its next bar); null: the clock runs free. The timeline outlives
	// the player.
	void SetBeatTimeline(BeatTimeline* timeline);
	// Any thread. With `on`, the pulses fall on the sound device's transport while it has one
	// (KlapoPlayerTransport.cpp): they go while it rolls, a roll or a locate puts every
	// playhead where the transport's place in its bar puts it, and the master's tempo sets the
	// period (unless `takeTempo` is false: the program is the master). `beatsPerBar` is the
	// bar of a master that gives no bars and beats.
	void FollowTransport(bool on, int32 beatsPerBar, bool takeTempo = true);

	// Application thread, before the first play (tests): when every pulse's sound leaves the
	// device, one system time a line, written by the sound thread.
	void LogPulses(const char* path);

	// Any thread. Pulses to a beat (4: a pulse is a sixteenth), for the MIDI clock and a beat
	// timeline.
	void SetPulsesPerBeat(int32 pulses);
	int32 PulsesPerBeat();
	// Any thread. The MIDI out's channel and notes (PulseMidi's setters).
	PulseMidi& Midi() { return fMidi; }

	// Application's main thread. Scene `index` of the song takes over. While playing: at the
	// first bar once `afterBars` bars of the current scene have started (1: the next bar; a
	// bar is one round of track 0's loop), its first pulse the one due at that bar; with
	// `atOnce` at the next pulse. Stopped: at once. Choosing again before the bar replaces the
	// queued scene; choosing the current one unqueues. False for an index out of range.
	bool QueueScene(int32 index, bool atOnce, int32 afterBars = 1);
	// The scene queued and not yet started, or -1. Main thread.
	int32 QueuedScene();
	// The start of the scene that plays now. `pulse` counts the pulses worked on since the
	// player was made (the scene's first pulse is that one), `due` is its stamp (kSoundNow for
	// a start while stopped); `count` goes up by one with every start. Any thread.
	struct SceneStart {
		int32 scene = 0;
		int64 pulse = 0;
		bigtime_t due = kSoundNow;
		uint64 count = 0;
	};
	SceneStart LastSceneStart();
	// Inside BetweenPulses, or stopped: the tracks now hold another scene, put there by hand
	// (an undo, a deleted scene): every track starts afresh as at a scene's start, and the
	// start is published.
	void SceneReplacedByHand();
	// Pulses worked on since the player was made. Any thread.
	int64 PulsesDone() { return fPulsesDone.load(std::memory_order_acquire); }

	// Where song mode's song ends (SongMode.h): the pulses after it are not worked on.
	SongEnd songEnd;

	// Fields in declared order.
	std::atomic<BSimpleGameSound*> voices[8];
	Song& song;
	GameMixer& mixer;
	Relaxed<int64> mPulseSpeed;
	thread_id soundThreadId;
	thread_id pulseThreadId;
	Relaxed<bool> playing;

private:
	// Asks the track store at the frame of each queued hit whether and how it sounds.
	class QueuedHits final : public HitGate {
	public:
		explicit QueuedHits(KlapoPlayer* player) : fPlayer(player) {}
		KLAPO_NONBLOCKING bool Admit(const GameHitStart& start, GameHit* hit) override;

	private:
		KlapoPlayer* fPlayer;
		uint32 fAdmitted[8] = {};  // the stay on a step each track last sounded for
	};

	// Sound thread, in a pulse: every playhead on its loop's left point, `pulses` pulses on.
	void LineUp(int32 pulses);
	// Sound thread, inside a pulse: the scene that came in at this pulse (-1: none).
	void StartScene(int32 scene, bigtime_t due);
	void PublishSceneStart(int32 scene, int64 pulse, bigtime_t due);

	// Where the tracks stood before a pulse, so that a stop can take back the pulses it drops
	// and a cursor can show the pulse being heard. Written by the sound thread, read by Stop
	// once the thread has ended and by the cursor at any time.
	struct PulseMark {
		std::atomic<bigtime_t> due{kSoundNow};
		std::atomic<float> position[8];
		int64 lastStep[8];
		int64 stepSeen[8];
		uint32 entry[8];
	};
	static constexpr int32 kMarkCount = 256;
	void MarkPulse(bigtime_t due);
	// Player's looper thread, the threads ended: the pulses the mixer drops from `from` on
	// never happened.
	void TakeBackFrom(bigtime_t from);

	// `midiTime` and `wait`: the pulse's time for MIDI and its period, as Pulse worked them out.
	void CheckTrack(int32 t, bigtime_t due, bigtime_t midiTime, bigtime_t wait);
	BSimpleGameSound* HoldVoice(int32 t);
	void ReleaseVoice();
	// Takes the voice out of slot `which` and deletes it once the sound thread lets go of it.
	void RetireVoice(int64 which);

	// The voice the sound thread is using right now (or null): InitSound deletes a replaced
	// voice only once the sound thread no longer holds it.
	std::atomic<BSimpleGameSound*> fHeldVoice;
	// The same for the voice PlayNote is using.
	std::atomic<BSimpleGameSound*> fNoteVoice{nullptr};
	// Held over one pulse, so that BetweenPulses' changes and a sync never meet a pulse half
	// way.
	std::mutex fPulseLock;
	// The sound thread's one rate record (attribute and flags set once).
	gs_attribute fRateAttribute;
	// Notes and clock for the sound device's MIDI port.
	PulseMidi fMidi;
	Relaxed<int32> fPulsesPerBeat{4};
	std::atomic<BeatTimeline*> fTimeline{nullptr};
	std::atomic<bool> fLineUpAsked{false};
	QueuedHits fQueuedHits{this};
	bool fGateSet = false;  // the mixer asks fQueuedHits (from the first play on)
	// The sound thread's own: the step each playhead stood on at the last pulse, the stays on a
	// step counted so far, and the stay for which a start went out while the track was muted.
	int64 fStepSeen[8];
	uint32 fEntry[8] = {};
	uint32 fMutedSent[8] = {};
	// The marks, the next to write (counted from the first since play) and each track's
	// position as the last pulse left it.
	PulseMark fMarks[kMarkCount];
	std::atomic<int64> fMarksWritten{0};
	float fLeftAt[8] = {};
	// Each playhead's place in its loop while whole-step loops are on.
	WholeStepPlayhead fWholeSteps[8];
	// Scenes: whether the pulse about to be worked on starts a bar (track 0 wrapped at the last
	// one) and the bars started since the scene did (the sound thread's own), the first stay of
	// each track that belongs to the scene now playing (an older start queued in the mixer
	// sounds as it was sent: its scene's content is gone from the tracks), and the last start,
	// written under fPulseLock by one thread at a time and read through its sequence number.
	bool fAtBar = false;
	int64 fBarsInScene = 0;
	std::atomic<uint32> fSceneSeam[8] = {};
	std::atomic<int64> fPulsesDone{0};
	std::atomic<uint64> fStartSequence{0};
	std::atomic<int32> fStartScene{0};
	std::atomic<int64> fStartPulse{0};
	std::atomic<bigtime_t> fStartDue{kSoundNow};
	std::atomic<uint64> fStartCount{0};
	// LogPulses' file, written by the sound thread.
	FILE* fPulseLog = nullptr;
	// Deadlines missed while playing, said at Stop: the mixer's late commands when play began,
	// and how often the clock fell a whole period behind and took a fresh grid.
	int64 fLateAtPlay = 0;
	std::atomic<int64> fFellBehind{0};
	void ReportMissedDeadlines();

	// The micro-pulse thread following the transport: one look at its latest cycle, and a
	// pulse when one is due; false once the sound thread has ended.
	bool FollowTransportCycle(TransportPulses& pulses, const SoundTransport& cycle,
		thread_id soundThread, bigtime_t* lastDue);
	// Any thread: the period's tempo to the device, for a timebase master.
	void PublishTempo();
	Relaxed<bool> fFollowTransport{false};
	Relaxed<bool> fTransportTempo{true};
	Relaxed<int32> fTransportBeatsPerBar{4};
};
