// The offline device: nothing plays by itself; a test pulls frames when it wants them, against
// a virtual clock that advances exactly with the frames rendered. Chosen with
// KLAPO_AUDIO=offline.
#pragma once

#include <SupportDefs.h>

// Test thread. Renders `frames` stereo frames (in device buffers of at most 512 frames) into
// `out`, advancing the virtual clock; frees voices the mixer has let go of. With `tracks`,
// tracks[i] receives the same frames of track output i (the device's trackOutputs, opened
// with them, at most kOfflineTrackOutputs). B_NO_INIT unless the offline device is the
// program's device.
static constexpr int32 kOfflineTrackOutputs = 16;
status_t offline_audio_render(float* out, int32 frames, float* const* tracks = nullptr);
// Any thread. The virtual time of the next frame to render, in microseconds.
bigtime_t offline_audio_time();
// Any thread. Commands posted from now until the next render are stamped `when` (instead of
// the virtual time of the next frame), so a test can place them between buffer boundaries.
void offline_audio_set_stamp_time(bigtime_t when);
// Any thread. Frames rendered so far.
int64 offline_audio_frames();

// One MIDI message the mixer sent, at the device frame it falls on.
struct OfflineMidiEvent {
	int64 frame;
	uint8 bytes[3];
	int32 size;
};
// Test thread, between renders. Copies the MIDI messages sent so far (at most `capacity`, the
// first ones) and returns how many.
int32 offline_audio_midi(OfflineMidiEvent* events, int32 capacity);
// Test thread, between renders. The same, and the messages copied are forgotten: the next call
// begins with the first message not taken yet.
int32 offline_audio_take_midi(OfflineMidiEvent* events, int32 capacity);
