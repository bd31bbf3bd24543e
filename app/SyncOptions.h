// The command-line options for playing together with other programs: JACK's ports and Link
// (read by CommandLine.h).
#pragma once

#include <SupportDefs.h>

struct SyncOptions {
	bool connectPorts = true;   // --no-connect clears it
	int32 pulsesPerBeat = 4;    // --pulses-per-beat P
	bool link = false;          // --link
	bool linkStartStop = false; // --link-start-stop
	int32 linkQuantum = 4;      // --link-quantum N: beats to a bar of the Link session
	bool linkQuantumGiven = false; // set by --link-quantum: a session's own quantum is not used
	bool jackTracks = false;    // --jack-tracks
	bool jackTransport = false; // --jack-transport (and --jack-timebase)
	bool jackTimebase = false;  // --jack-timebase
	int32 midiChannel = 10;     // --midi-channel N
	bool midiClockAlways = false; // --midi-clock-always
	bool midiMuteNotes = false; // --midi-mute-notes
	bool midiClockIn = false;   // --midi-clock-in
};

// Main thread, before the first sound: hands the sound device its part.
void ApplyAudioOptions(const SyncOptions& options);
