// One render of a session's state to a sound file, on a mixer, an offline device, a song and a
// player of its own: `klapo --render` runs it on its main thread, Ctrl+E on a thread of the
// render job's (RenderJob.h) beside live playback, which it never touches.
#pragma once

#include <SupportDefs.h>

#include <functional>
#include <string>

#include <SoundWriter.h>

#include "OfflineRender.h"
#include "RenderExtras.h"
#include "SessionState.h"

struct RenderOrder {
	SessionState state;
	std::string out;       // absolute: the file to write
	std::string shownOut;  // the name messages give it (as the user gave it)
	SoundFileFormat format = SoundFileFormat::kWav24;
	double seconds = -1;   // --seconds; else `pulses`, else track 0 once round its loop
	int64 pulses = -1;
	// The sounds were named on the command line: one that cannot be read fails the render
	// (a session's such sound only leaves its track silent).
	bool soundsRequired = false;
	RenderExtras extras;   // stems, MIDI
};

struct RenderHooks {
	// Each message for the user, without the program's prefix.
	std::function<void(const std::string& line)> say;
	RenderProgress progress;
	// Asked before each block is kept; false ends the render, leaving nothing at OUT.
	std::function<bool()> keepGoing;
};

struct RenderEnd {
	// 0 done (the file is in place), 1 not done (said), 2 a bad request (said: the command
	// line shows its usage).
	int status = 1;
	bool stopped = false;  // keepGoing said no
	int64 frames = 0;
	float peak = 0;
	int64 clamped = 0;
	double seconds = 0;    // wall-clock time the render took
};

// Any thread. Whether OUT (absolute) can be written at all, said before the render rather than
// after it: a folder, a FIFO, a device (/dev/stdout on a pipe or a terminal, /dev/null) or a
// read-only file never is.
bool check_render_output(const std::string& out,
	const std::function<void(const std::string& line)>& say);

// Any one thread; several renders may run at once, each on its own thread.
RenderEnd render_state(RenderOrder& order, const RenderHooks& hooks);
