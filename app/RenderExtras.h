// What klapo --render writes besides the mix when asked: stems (--stems DIR, StemFiles.h) and
// the notes as a Standard MIDI File (--midi FILE, MidiFile.h).
#pragma once

#include <SupportDefs.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "MidiFile.h"
#include "OfflineRender.h"
#include "StemFiles.h"

struct SessionState;

class RenderExtras {
public:
	// Each message for the user, without the program's prefix ("stem NAME" for each stem
	// written, else why a file could not be).
	using Say = std::function<void(const std::string& line)>;

	// --stems DIR and --midi FILE as given; empty for one not asked for.
	RenderExtras() = default;
	RenderExtras(std::string stemFolder, std::string midiPath)
		: fStemFolder(std::move(stemFolder)), fMidiPath(std::move(midiPath))
	{
	}
	// Where the messages go: by default to standard error, after "klapo: ".
	void SetSay(Say say) { fSay = std::move(say); }

	// Before the sound device is chosen, with the tracks to render: checks where the files
	// go; false (said) when they can't be written there.
	bool Prepare(const SessionState& state);
	// The track outputs the offline device needs for them.
	int32 TrackOutputs() const { return fStems ? kTrackCount : 0; }
	// What the render must hand on, once the player's period and each track's MIDI note
	// (`trackNotes`, kTrackCount of them) are known.
	RenderTaps Taps(bigtime_t period, int32 pulsesPerBeat, const int32* trackNotes);
	// Whether the render stopped because a stem could not be written (said already).
	bool TapFailed() const { return fStems && fStems->WriteFailed(); }
	// After the render, the mix in place: writes the files; false (said).
	bool Finish();

private:
	void Tell(const std::string& line) const;

	Say fSay;
	std::string fStemFolder;
	std::string fMidiPath;
	std::string fSounds[kTrackCount];
	std::unique_ptr<StemFiles> fStems;
	std::unique_ptr<MidiFileWriter> fMidi;
};
