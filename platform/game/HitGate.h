// A hit that the mixer confirms at the moment it takes it: the pulses are worked out ahead of
// their time, so that a late thread never moves a sound, and what the person playing changes
// meanwhile (a mute, a gain, a curve) must still reach the hits already queued.
#pragma once

#include <SupportDefs.h>

// How one hit sounds: the rate it glides to (Hz, as the rate attribute) over `glide`
// microseconds, its pan and its gain.
struct GameHit {
	float rate = 44100.0f;
	bigtime_t glide = 0;
	float pan = 0.0f;
	float gain = 1.0f;
};

// What a queued start names: the track and step it was sent for, which stay on that step it
// belongs to (`entry`, counted by the sender; a second start for the same stay never sounds),
// and whether the track was muted when it was sent (it then sounds only if unmuted since).
struct GameHitStart {
	int32 track = -1;
	int32 step = 0;
	uint32 entry = 0;
	bool sentMuted = false;
	GameHit hit;  // as it was when sent: what sounds without a gate
};

class HitGate {
public:
	// Audio callback, never blocking. Whether the start sounds, as its track stands now; if it
	// does, `hit` takes the track's settings of now.
	KLAPO_NONBLOCKING virtual bool Admit(const GameHitStart& start, GameHit* hit) = 0;

protected:
	~HitGate() = default;
};
