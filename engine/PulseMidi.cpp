#include "PulseMidi.h"

#include <cmath>

#include <MidiOut.h>

namespace {

constexpr uint8 kNoteOn = 0x90;
constexpr uint8 kNoteOff = 0x80;
constexpr uint8 kClock = 0xf8;
constexpr uint8 kStart = 0xfa;
constexpr uint8 kStop = 0xfc;
constexpr int32 kFirstNote = 36;
constexpr int64 kClocksPerBeat = 24;

}  // namespace

void PulseMidi::Start()
{
	fStartPending.store(true);
}

void PulseMidi::Stop()
{
	fStartPending.store(false);
	const uint8 stop = kStop;
	midi_send(&stop, 1);
}

void PulseMidi::Pulse(bigtime_t due, bigtime_t period, int32 pulsesPerBeat)
{
	if (fStartPending.exchange(false)) {
		const uint8 start = kStart;
		midi_send(&start, 1, due);
		fRunning = true;
		fNextClock = 0;
	}
	if (!fRunning || pulsesPerBeat <= 0)
		return;
	// Clock k falls on pulse k x pulsesPerBeat / 24: counted in 24ths of a pulse, exactly.
	const uint8 clock = kClock;
	while (fNextClock < kClocksPerBeat) {
		midi_send(&clock, 1, due + fNextClock * period / kClocksPerBeat);
		fNextClock += pulsesPerBeat;
	}
	fNextClock -= kClocksPerBeat;
}

void PulseMidi::Hit(int32 track, float gain, bigtime_t due, bigtime_t period)
{
	if (!(gain > 0))
		return;
	double scaled = std::round((double)gain * 127.0);
	uint8 velocity = (uint8)(scaled < 1 ? 1 : (scaled > 127 ? 127 : scaled));
	const uint8 note = (uint8)(kFirstNote + track);
	const uint8 on[3] = {kNoteOn, note, velocity};
	const uint8 off[3] = {kNoteOff, note, 0};
	midi_send(on, 3, due);
	midi_send(off, 3, due + period / 2);
}
