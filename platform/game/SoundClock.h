// The game-sound device's own time: microseconds of its output stream, frame x 1,000,000 / rate
// counted from the device's first frame.
//
// An operation stamped with a stream time takes effect exactly at the frame that time falls on
// (rounded to the nearest), one fixed latency later, however late the calling thread got round
// to it: things stamped alike land on the same frame. An operation stamped kSoundNow is stamped
// with the stream time of the moment it is made.
#pragma once

#include <SupportDefs.h>

static constexpr bigtime_t kSoundNow = INT64_MIN;

// Slack behind one buffer in the fixed latency: how late after its stamp an operation may be
// made and still land on its frame. It covers the hand-over between the clock's threads and a
// callback's own wake-up under load.
static constexpr bigtime_t kSoundLatencyMargin = 2000;

class GameMixer;

// Any thread except the audio callback. The first stream time of `mixer` at or after `time`
// that falls exactly on a frame. Times a whole number of microseconds from there round to
// frames as they do from frame 0, where a render's stream begins. (The stream time itself and
// the latencies are the mixer's: GameMixer::StreamTime, OutputLatency, OutputTimeOfStamp.)
bigtime_t sound_time_on_frame(const GameMixer& mixer, bigtime_t time);
