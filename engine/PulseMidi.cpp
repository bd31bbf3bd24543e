#include "PulseMidi.h"

#include <GameMixer.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include <MidiOut.h>

#include "DrumNoteMap.h"

namespace {

constexpr uint8 kNoteOn = 0x90;
constexpr uint8 kNoteOff = 0x80;
constexpr uint8 kSongPosition = 0xf2;
constexpr uint8 kClock = 0xf8;
constexpr uint8 kStart = 0xfa;
constexpr uint8 kContinue = 0xfb;
constexpr uint8 kStop = 0xfc;
constexpr int64 kClocksPerBeat = 24;
// A Song Position Pointer counts sixteenths (six clocks each) in 14 bits.
constexpr int64 kClocksPerSixteenth = 6;
constexpr int64 kLastSixteenth = 0x3fff;
// The clock while stopped goes out this far ahead of the stream, under the pulses' own lead,
// so that none of it falls after a start's first pulse.
constexpr bigtime_t kIdleLead = PulseMidi::kIdleClockLead;
constexpr bigtime_t kIdleRecheck = 2000;

// Every playhead on its loop's left point.
bool AtTop(const Track (&tracks)[kTrackCount])
{
	for (const Track& track : tracks) {
		if ((float)track.position != (float)track.loop.Left())
			return false;
	}
	return true;
}

// Pulses from track 0's loop's left point to its playhead, to the nearest.
int64 PulsesIntoLoop(const Track& track)
{
	const double speed = track.speed;
	const double distance = (double)track.position - track.loop.Left();
	if (!(speed > 0) || !(distance > 0))
		return 0;
	return std::min<int64>(std::llround(distance / speed), kLastSixteenth * kClocksPerBeat);
}

}  // namespace

PulseMidi::~PulseMidi()
{
	EndIdleClock();
}

void PulseMidi::Start()
{
	EndIdleClock();
	fLocatePending.store(false);
	fStartPending.store(true);
}

void PulseMidi::Stop()
{
	fStartPending.store(false);
	const uint8 stop = kStop;
	midi_send(fMixer, &stop, 1);
	StartIdleClock();
}

void PulseMidi::Locate()
{
	fLocatePending.store(true);
}

void PulseMidi::SetClockAlways(bool on, std::function<bigtime_t()> beat)
{
	EndIdleClock();
	fClockAlways.store(on && beat);
	fBeat = std::move(beat);
	StartIdleClock();
}

void PulseMidi::StartIdleClock()
{
	if (!fClockAlways.load() || fIdleThread.joinable())
		return;
	fIdleQuit = false;
	fIdleThread = std::thread(&PulseMidi::RunIdleClock, this);
}

void PulseMidi::EndIdleClock()
{
	if (!fIdleThread.joinable())
		return;
	{
		std::lock_guard<std::mutex> lock(fIdleLock);
		fIdleQuit = true;
	}
	fIdleWake.notify_all();
	fIdleThread.join();
}

// Clocks on a grid of their own, each stamped on the stream, one idle lead ahead of it; a
// tempo change moves the clocks from the next one on.
void PulseMidi::RunIdleClock()
{
	const uint8 clock = kClock;
	bigtime_t next = sound_time_on_frame(fMixer, fMixer.StreamTime() + kIdleLead);
	std::unique_lock<std::mutex> lock(fIdleLock);
	while (!fIdleQuit) {
		const bigtime_t now = fMixer.StreamTime();
		if (next < now) {
			// Fallen behind (a stalled machine, a restarted stream): a fresh grid, not a burst.
			next = sound_time_on_frame(fMixer, now + kIdleLead);
		} else if (next - kIdleLead > now) {
			const bigtime_t ahead = next - kIdleLead - now;
			fIdleWake.wait_for(lock, std::chrono::microseconds(std::min(ahead, kIdleRecheck)));
			continue;
		}
		midi_send(fMixer, &clock, 1, next);
		const bigtime_t beat = fBeat();
		next += std::max<bigtime_t>(beat / kClocksPerBeat, 1);
	}
}

// Start on this pulse, or (mid-loop) a Song Position Pointer now and Continue on the first
// sixteenth at or after this pulse: a receiver plays on from the pointer at the clock that
// follows Continue, so that clock must be the pointer's.
void PulseMidi::Begin(bigtime_t due, int32 pulsesPerBeat, const Track (&tracks)[kTrackCount])
{
	fRunning = false;
	if (AtTop(tracks)) {
		const uint8 start = kStart;
		midi_send(fMixer, &start, 1, due);
		fRunning = true;
		fNextClock = 0;
		fContinueAt = -1;
		return;
	}
	// Counted in 24ths of a pulse from the top: clock j falls on j x pulsesPerBeat.
	const int64 here = PulsesIntoLoop(tracks[0]) * kClocksPerBeat;
	const int64 sixteenth = kClocksPerSixteenth * pulsesPerBeat;
	const int64 pointer = std::min((here + sixteenth - 1) / sixteenth, kLastSixteenth);
	const uint8 position[3] = {kSongPosition, (uint8)(pointer & 0x7f), (uint8)(pointer >> 7)};
	midi_send(fMixer, position, 3, due);
	fNextClock = (here + pulsesPerBeat - 1) / pulsesPerBeat * pulsesPerBeat - here;
	fContinueAt = std::max<int64>(pointer * sixteenth - here, 0);
}

void PulseMidi::Pulse(bigtime_t due, bigtime_t period, int32 pulsesPerBeat,
	const Track (&tracks)[kTrackCount])
{
	if (pulsesPerBeat <= 0)
		return;
	const bool locate = fLocatePending.exchange(false);
	if (fStartPending.exchange(false)) {
		Begin(due, pulsesPerBeat, tracks);
	} else if (locate && (fRunning || fContinueAt >= 0)) {
		// A receiver takes a pointer only while stopped.
		const uint8 stop = kStop;
		midi_send(fMixer, &stop, 1, due);
		Begin(due, pulsesPerBeat, tracks);
	}
	// Clock k falls on pulse k x pulsesPerBeat / 24: counted in 24ths of a pulse, exactly.
	const uint8 clock = kClock;
	const uint8 resume = kContinue;
	while (fNextClock < kClocksPerBeat) {
		const bigtime_t when = due + fNextClock * period / kClocksPerBeat;
		if (fContinueAt >= 0 && fNextClock >= fContinueAt) {
			midi_send(fMixer, &resume, 1, when);
			fRunning = true;
			fContinueAt = -1;
		}
		if (fRunning || fClockAlways.load())
			midi_send(fMixer, &clock, 1, when);
		fNextClock += pulsesPerBeat;
	}
	fNextClock -= kClocksPerBeat;
	if (fContinueAt >= 0)
		fContinueAt -= kClocksPerBeat;
}

void PulseMidi::Hit(int32 track, float gain, bigtime_t due, bigtime_t period)
{
	if (!(gain > 0) || track < 0 || track >= kTrackCount)
		return;
	double scaled = std::round((double)gain * 127.0);
	uint8 velocity = (uint8)(scaled < 1 ? 1 : (scaled > 127 ? 127 : scaled));
	const uint8 note = fNotes[track].load();
	const uint8 channel = fChannel.load();
	const uint8 on[3] = {(uint8)(kNoteOn | channel), note, velocity};
	const uint8 off[3] = {(uint8)(kNoteOff | channel), note, 0};
	midi_send(fMixer, on, 3, due);
	midi_send(fMixer, off, 3, due + period / 2);
}

void PulseMidi::SceneStart(int32 scene, bigtime_t due)
{
	if (scene < 0 || scene > 127)
		return;
	const uint8 program[2] = {(uint8)(0xc0 | fChannel.load()), (uint8)scene};
	midi_send(fMixer, program, 2, due);
}

void PulseMidi::SetChannel(int32 channel)
{
	if (channel >= 1 && channel <= 16)
		fChannel.store((uint8)(channel - 1));
}

void PulseMidi::SetTrackNote(int32 track, int32 chosen, std::string_view soundName)
{
	if (track < 0 || track >= kTrackCount)
		return;
	if (chosen < 0 || chosen > 127)
		chosen = -1;
	fChosen[track].store((int16)chosen);
	fNotes[track].store((uint8)(chosen >= 0 ? chosen : drum_note_for(soundName, track)));
}

int32 PulseMidi::ChosenNote(int32 track) const
{
	return track >= 0 && track < kTrackCount ? fChosen[track].load() : -1;
}

int32 PulseMidi::Note(int32 track) const
{
	return track >= 0 && track < kTrackCount ? fNotes[track].load() : 36;
}
