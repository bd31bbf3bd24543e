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

// Any thread except the audio callback. The stream time of this moment, as the device's frame
// clock estimates it from the callbacks so far.
bigtime_t sound_stream_time();

// Any thread except the audio callback. The first stream time at or after `time` that falls
// exactly on a frame. Times a whole number of microseconds from there round to frames as they
// do from frame 0, where a render's stream begins.
bigtime_t sound_time_on_frame(bigtime_t time);

// Any thread except the audio callback. The stream time at `when` on the device's clock (the
// system_time() clock for every device but the offline one).
bigtime_t sound_stream_time_at(bigtime_t when);

// Any thread except the audio callback. How long after the moment its stamp stands for a sound
// leaves the device: the fixed latency (one buffer and the margin) plus whatever latency the
// device itself reports beyond its buffer.
bigtime_t sound_output_latency();
// Any thread except the audio callback. When a sound stamped `stamp` leaves the device, on the
// device's clock, as the frame clock places that frame now.
bigtime_t sound_output_time(bigtime_t stamp);
