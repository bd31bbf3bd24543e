// Rendering what the player plays, faster than real time: the player's own pulses, hit checks
// and voices, through an offline device's mixer, with every pulse on the exact grid of the
// period. The same code as live playback, driven by a virtual clock.
#pragma once

#include <SupportDefs.h>

#include <cmath>
#include <functional>

#include "Track.h"

class KlapoPlayer;
class OfflineOutput;
class SongMode;

static constexpr int32 kRenderRate = 44100;

// A render's peak (largest magnitude) in dBFS; minus infinity for silence.
inline double peak_decibels(float peak)
{
	return peak > 0 ? 20.0 * std::log10((double)peak) : -INFINITY;
}
// A render's longest body, and how long its last sounds may ring on after it.
static constexpr bigtime_t kLongestRender = 600 * 1000000LL;
static constexpr bigtime_t kLongestTail = 5 * 1000000LL;

// Pulses until track 0 has gone once round its loop (its loop length over its speed), at most
// ten minutes' worth at `period`. With whole-step loops the loop's steps over its speed.
int64 default_render_pulses(const Track& track0, bigtime_t period, bool wholeSteps = false);

struct RenderPlan {
	int64 pulses = 0;      // pulses played, the first at the render's first frame
	int64 bodyFrames = 0;  // frames of the render before its tail
	bool tail = true;      // then ring on, up to kLongestTail, until silent
	// Run after each pulse, before the next (song mode following the scenes it switched).
	std::function<void()> afterPulse;
};

// When the player's song has a chain: song mode over the render, the chain from its first
// entry, `mode` following it after each of `plan`'s pulses. The chain's pulses (one round when
// it loops; at most ten minutes' worth at `period` and one more, so that a longer song is
// refused as such), or 0 without a chain (then nothing changes).
int64 start_song_render(KlapoPlayer* player, SongMode* mode, bigtime_t period, RenderPlan* plan);

// Receives the render's frames (interleaved stereo) in order; false stops the render.
using RenderSink = std::function<bool(const float* frames, int32 count)>;
// Receives track `track`'s share of the frames the sink was just given (its stem: the sound
// of that track alone, pan and gain applied, not clipped); false stops the render.
using TrackSink = std::function<bool(int32 track, const float* frames, int32 count)>;
// Receives each MIDI message the render's pulses send (the notes of the live MIDI out), at
// its frame counted from the render's first frame.
using MidiSink = std::function<void(int64 frame, const uint8* bytes, int32 size)>;
// What a render hands on beside the mix, when asked for.
struct RenderTaps {
	TrackSink tracks;
	MidiSink midi;
};
// How far the render is: frames done of about `total`.
using RenderProgress = std::function<void(int64 done, int64 total)>;

struct RenderResult {
	int64 frames = 0;
	float peak = 0;  // largest magnitude
	double seconds = 0;  // wall-clock time the render took
};

// The thread that renders `output` (nothing else may render it meanwhile), with the player
// stopped and playing into output's mixer. Plays `plan` from the tracks' state as it is,
// pulse n being due n periods (the player's period as the pulse thread waits it) after the
// first frame handed to `sink`. B_OK, or B_INTERRUPTED when the sink stopped it. With
// `taps.tracks`, the output must have a track output per track.
status_t render_player(KlapoPlayer* player, OfflineOutput& output, const RenderPlan& plan,
	const RenderSink& sink, const RenderProgress& progress, RenderResult* result,
	const RenderTaps& taps = RenderTaps());
