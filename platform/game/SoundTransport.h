// The transport of a sound device (GameMixer::Transport), when it has one (a JACK server's, with
// AudioOutputOptions::followTransport): whether it rolls, where it stands and the tempo its
// master gives, as of the device's last cycle, tied to the frame of the sound stream that cycle
// began on. The program can also roll, stop and move it (GameMixer::RequestTransport), and
// give its bars and beats.
#pragma once

#include <SupportDefs.h>

struct SoundTransport {
	bool rolling = false;
	// Asked to roll, waiting for its clients to be ready (sound_transport_ready).
	bool starting = false;
	// Beats per minute as the transport's master gives them; 0 while it gives none.
	double beatsPerMinute = 0;

	// The cycle: its first frame on the sound stream's count (the frames the mixer has been
	// given since the device began, SoundClock.h) and on the transport's own count.
	int64 streamFrame = 0;
	int64 frame = 0;
	int32 rate = 0;

	// Bars and beats of that frame, when the master gives them: bar and beat count from 1,
	// tick from 0.
	bool bbt = false;
	int32 bar = 1;
	int32 beat = 1;
	int32 tick = 0;
	double ticksPerBeat = 1920;
	double beatsPerBar = 4;
};

// Any thread. Whether the program is ready for the transport to roll: a start waits (a while at
// most) until it is, so that the first pulse can be placed on the frame it rolls on.
void sound_transport_ready(bool ready);

// Any thread. The tempo and the beats to a bar the device gives as the transport's timebase
// master (AudioOutputOptions::leadTimebase).
void sound_transport_set_timebase(double beatsPerMinute, int32 beatsPerBar);

// What the program asks of the transport (GameMixer::RequestTransport): roll, stop, or move
// to a frame.
enum class TransportRequest { kRoll, kStop, kLocate };

// The device's side of sound_transport_ready and sound_transport_set_timebase. Any thread,
// the audio callback too.
KLAPO_NONBLOCKING bool sound_transport_is_ready();
KLAPO_NONBLOCKING void sound_transport_timebase(double* beatsPerMinute, int32* beatsPerBar);
