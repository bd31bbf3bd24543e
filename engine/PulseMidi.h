// MIDI for what the sound thread plays, stamped on the pulse grid like the sounds: a note per
// hit (track t on note 36 + t, velocity from the hit's gain) and the MIDI clock, 24 to the
// beat, with start and stop. It leaves through the sound device's MIDI port, if it has one.
#pragma once

#include <atomic>

#include <SupportDefs.h>

class PulseMidi {
public:
	// Player's looper thread. The next pulse starts the clock (MIDI start on its due time).
	void Start();
	// Player's looper thread. MIDI stop, now.
	void Stop();

	// Sound thread. The pulse due at `due` (a stream time), `period` apart from the next, with
	// `pulsesPerBeat` pulses to a beat: the clocks that fall within it.
	void Pulse(bigtime_t due, bigtime_t period, int32 pulsesPerBeat);
	// Sound thread. A hit of track `track` at `due` with `gain`: note on, and off half a pulse
	// later. A silent hit sends nothing.
	void Hit(int32 track, float gain, bigtime_t due, bigtime_t period);

private:
	std::atomic<bool> fStartPending{false};
	bool fRunning = false;
	// Where the next clock falls, in 24ths of a pulse from the start of the pulse being
	// worked on.
	int64 fNextClock = 0;
};
