// A render's notes as a Standard MIDI File (type 1): one track per instrument track, holding
// the notes the live MIDI out sends (each track on its note, the same velocities and channel),
// each on the tick of its pulse, with the tempo of the pulses' period. Encoded by libsmf.
#pragma once

#include <SupportDefs.h>

#include <string>
#include <vector>

#include "Track.h"

class MidiFileWriter {
public:
	// Ticks per pulse: notes fall on pulses and their ends half a pulse later.
	static constexpr int32 kTicksPerPulse = 48;

	// `period`: microseconds from one pulse to the next; `pulsesPerBeat`: pulses to a quarter
	// note; `rate`: the frames per second the messages' frames count.
	MidiFileWriter(bigtime_t period, int32 pulsesPerBeat, int32 rate);

	// The name of track t's chunk (the track's sound, say).
	void SetTrackName(int32 track, const std::string& name);
	// The note track t plays on (36 + t unless set); a note goes into the first track that
	// plays on it, so two tracks on one drum share the first one's chunk.
	void SetTrackNote(int32 track, int32 note);
	// A message of the render, `frame` frames after its first. Notes of the eight tracks are
	// kept; anything else (the clock, start and stop) has no place in the file.
	void Add(int64 frame, const uint8* bytes, int32 size);
	// The file's bytes; false with the reason.
	bool Encode(std::vector<char>* bytes, std::string* problem) const;

private:
	struct Note {
		int64 tick;
		uint8 bytes[3];
	};
	bigtime_t fPeriod;
	int32 fPulsesPerBeat;
	int32 fRate;
	std::string fNames[kTrackCount];
	int32 fTrackNotes[kTrackCount];
	std::vector<Note> fNotes[kTrackCount];
};
