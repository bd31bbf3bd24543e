// MIDI for what the sound thread plays, stamped on the pulse grid like the sounds: a note per
// hit (on the chosen channel, 10 by default, each track on its drum note) and the MIDI clock,
// 24 to the beat, with Start, Continue, Song Position Pointer and Stop. It leaves through the
// sound device's MIDI port, if it has one.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string_view>
#include <thread>

#include <SupportDefs.h>

#include "Track.h"

class GameMixer;

class PulseMidi {
public:
	// Sends through `mixer`, which outlives it.
	explicit PulseMidi(GameMixer& mixer) : fMixer(mixer) {}
	~PulseMidi();

	// Player's looper thread. The next pulse starts the clock: MIDI Start on its due time when
	// every playhead stands on its loop's left point (the top of the bar), else a Song Position
	// Pointer to where track 0 stands in its loop and Continue.
	void Start();
	// Player's looper thread. MIDI Stop, now.
	void Stop();
	// Any thread, while playing: the playheads were moved (a transport's locate). The next
	// pulse stops the receiver and begins it again as Start does, at the new place.
	void Locate();

	// Sound thread. The pulse due at `due` (a stream time), `period` apart from the next, with
	// `pulsesPerBeat` pulses to a beat: the clocks that fall within it. `tracks` are read only
	// when the pulse starts the clock.
	void Pulse(bigtime_t due, bigtime_t period, int32 pulsesPerBeat,
		const Track (&tracks)[kTrackCount]);
	// Sound thread. A hit of track `track` at `due` with `gain`: note on, and off half a pulse
	// later. A silent hit sends nothing.
	void Hit(int32 track, float gain, bigtime_t due, bigtime_t period);
	// Sound thread. Scene `scene` (from 0) starts at `due`: program change `scene` on the
	// notes' channel, so that a receiver can follow the scenes.
	void SceneStart(int32 scene, bigtime_t due);

	// Any thread. The channel the notes go out on, 1 to 16 (others are ignored).
	void SetChannel(int32 channel);
	// Any thread. Track `track` now holds the sound named `soundName` and plays on `chosen`
	// (0 to 127), or on the drum note of that name when `chosen` is -1.
	void SetTrackNote(int32 track, int32 chosen, std::string_view soundName);
	// Any thread. The note set for track `track` by SetTrackNote, -1 for its sound's name's.
	int32 ChosenNote(int32 track) const;
	// Any thread. The note track `track` plays on.
	int32 Note(int32 track) const;

	// Player's looper thread (or the application's before the first play). With `on`, the
	// clock goes on while stopped, at the tempo `beat` gives (microseconds a beat, asked
	// afresh for every clock), so that a receiver knows the tempo before it is started; off:
	// no clock while stopped. Must not be called while playing.
	void SetClockAlways(bool on, std::function<bigtime_t()> beat);
	// Any thread. Whether the clock goes on while stopped, stamped this far ahead of the stream.
	bool ClockAlways() const { return fClockAlways.load(); }
	static constexpr bigtime_t kIdleClockLead = 5000;

private:
	// The clock while stopped: a thread of its own from Stop (or SetClockAlways) to Start.
	void StartIdleClock();
	void EndIdleClock();
	void RunIdleClock();

	GameMixer& fMixer;
	std::atomic<bool> fClockAlways{false};
	std::function<bigtime_t()> fBeat;
	std::thread fIdleThread;
	std::mutex fIdleLock;
	std::condition_variable fIdleWake;
	bool fIdleQuit = false;

	void Begin(bigtime_t due, int32 pulsesPerBeat, const Track (&tracks)[kTrackCount]);

	std::atomic<bool> fStartPending{false};
	std::atomic<bool> fLocatePending{false};
	std::atomic<uint8> fChannel{9};
	std::atomic<uint8> fNotes[kTrackCount] = {36, 37, 38, 39, 40, 41, 42, 43};
	std::atomic<int16> fChosen[kTrackCount] = {-1, -1, -1, -1, -1, -1, -1, -1};
	// The sound thread's own from here on.
	bool fRunning = false;
	// Where the next clock falls, in 24ths of a pulse from the start of the pulse being
	// worked on.
	int64 fNextClock = 0;
	// Where the Continue of a start falls, in the same units; -1 once sent.
	int64 fContinueAt = -1;
};
