// The command-line options for playing together with other programs: JACK's ports and Link.
#pragma once

#include <SupportDefs.h>

struct SyncOptions {
	bool connectPorts = true;   // --no-connect clears it
	int32 pulsesPerBeat = 4;    // --pulses-per-beat P
	bool link = false;          // --link
	bool linkStartStop = false; // --link-start-stop
	int32 linkQuantum = 4;      // --link-quantum N: beats to a bar of the Link session
	bool jackTracks = false;    // --jack-tracks
	bool jackTransport = false; // --jack-transport (and --jack-timebase)
	bool jackTimebase = false;  // --jack-timebase
	int32 midiChannel = 10;     // --midi-channel N
	bool midiClockAlways = false; // --midi-clock-always
	bool midiMuteNotes = false; // --midi-mute-notes
	bool midiClockIn = false;   // --midi-clock-in
};

// Main thread. Reads the option at argv[i] (and its argument) into `options`: the number of
// arguments taken, 0 when argv[i] is none of these, -1 after printing to standard error why
// it is wrong.
int32 ParseSyncOption(int argc, char** argv, int i, SyncOptions* options);

// Main thread, before the first sound: hands the sound device its part.
void ApplyAudioOptions(const SyncOptions& options);
