// The controls a controller's knob can be bound to by MIDI learn: the micropulse slider, the
// five sliders of the options window for one track, a track's mute, and a scene.
#pragma once

#include <SupportDefs.h>

struct MidiControl {
	enum Kind : uint8 {
		kPulse, kLumpiness, kFreqRange, kGliss, kTrackSpeed, kTrackGain, kMute, kScene,
		kKindCount
	};
	Kind kind = kPulse;
	// The track (0 to 7) of the options and the mute; the scene's index for kScene; 0 for the
	// micropulse slider.
	uint8 index = 0;

	bool operator==(const MidiControl&) const = default;
};

// Scenes a knob can choose between; a binding to any other is no binding.
constexpr int32 kMostBoundScenes = 128;
