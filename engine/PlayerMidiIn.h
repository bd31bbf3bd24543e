// What comes in on the sound device's MIDI input, played: a note-on on a track's note (the note
// the MIDI out plays that track on, PulseMidi::Note; any channel) sounds that track at once,
// with the velocity as its gain, or (with mute notes on) toggles its mute; every track on that
// note does. Start (from the loops' left points) and Continue (from where the playheads stand)
// start playback and Stop stops it, posted to the application as MSG_MIDI_TRANSPORT; and (with
// clock following on) the clock's tempo goes to the application as MSG_MIDI_TEMPO (MidiClockTempo.h).
// Control changes of the knobs the application wants (SetWantedControl: those MIDI learn has
// bound or is binding) go to it as MSG_MIDI_CONTROL, only the last value of each knob from each
// wake-up, so that a flood of them costs the application one message per knob and wake-up; the
// others are dropped here. A program change N goes to the application as MSG_SCENE for scene
// N + 1 (index N).
//
// A thread of its own takes the device's input queue whenever the device wakes it (once for
// each cycle that brought MIDI; it sleeps while none comes). Each note is stamped
// with the stream time of the frame it arrived at, so that the mixer places its start at that
// frame plus the fixed latency (one buffer and a margin), the same as a pulse's hit: where it
// sounds does not depend on when this thread got round to it, as long as that is within the
// latency. Starting the voice in the mixer's callback instead would need the mixer to know
// which voice a track has and to follow every voice swap; the stamp already gives the frame.
#pragma once

#include <atomic>
#include <thread>

#include <Messenger.h>
#include <SupportDefs.h>

class KlapoPlayer;

class PlayerMidiIn {
public:
	// Application thread. Nothing runs until Start.
	explicit PlayerMidiIn(KlapoPlayer& player);
	~PlayerMidiIn();

	// Application thread. Takes the input from now on; transport goes to `target`.
	// `muteNotes`: a note toggles its track's mute instead of sounding it. `followClock`: the
	// incoming clock's tempo is posted.
	void Start(const BMessenger& target, bool muteNotes, bool followClock = false);
	// Application thread. Ends the thread (before the player goes).
	void Stop();
	// Any thread. Whether control changes of controller `number` (0-127) on `channel` (0-15)
	// are posted; none are at first.
	void SetWantedControl(uint8 channel, uint8 number, bool wanted);

private:
	void Run();

	KlapoPlayer& fPlayer;
	BMessenger fTarget;
	bool fMuteNotes = false;
	bool fFollowClock = false;
	std::atomic<bool> fQuit{false};
	// Bit (channel * 128 + number): that knob's changes are posted.
	static constexpr int32 kKnobs = 16 * 128;
	std::atomic<uint64> fWanted[kKnobs / 64] = {};
	std::thread fThread;
};
