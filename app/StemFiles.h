// Stems of a render: beside the mix, one 32-bit float WAV per track that sounds, holding what
// that track alone puts into the mix (pan and gain applied, never clipped), so that the stems
// add up to the mix before its clipping. Named after the track's sound: "T-NAME.wav", T the
// track's number and NAME its sound file's name without the extension. Each stem is encoded
// straight into an atomic write's temporary beside its final name, so that a long render's
// memory stays flat; a stem appears under its name only once complete, and never replaces a
// file.
#pragma once

#include <SupportDefs.h>

#include <memory>
#include <string>
#include <vector>

#include <AtomicWrite.h>
#include <SoundWriter.h>

#include "Track.h"

class StemFiles {
public:
	// `sounds[t]`: the sound file of track t (empty: none, and no stem).
	StemFiles(const std::string& folder, const std::string (&sounds)[kTrackCount], int32 rate);

	// The name of track t's stem ("3-snare.wav"); empty for a track without a sound.
	static std::string NameFor(int32 track, const std::string& sound);

	// Before the render. Makes the folder when it is missing (its parent must exist); false,
	// with the reason in `problem`, when it can't be written in or a stem would go over a file
	// that is already there (stems never replace a file).
	bool Prepare(std::string* problem);
	// During the render: track t's share of the frames the mix just got. False when it can't be
	// written (said on standard error once: the render then stops).
	bool Write(int32 track, const float* frames, int32 count);
	// Whether a Write failed (and said so).
	bool WriteFailed() const { return fWriteFailed; }
	// After the render: puts the stem of every track that made a sound in place (the others'
	// temporaries go); false with the reason. `written` gets the names of the files written.
	bool Finish(std::vector<std::string>* written, std::string* problem);

private:
	std::string fFolder;
	std::string fNames[kTrackCount];
	// Declared before the writers, which go first: a writer never outlives its descriptor.
	AtomicFile fFiles[kTrackCount];
	std::unique_ptr<SoundFileWriter> fWriters[kTrackCount];
	bool fWriteFailed = false;
	float fPeaks[kTrackCount] = {};
	int32 fRate;
};
