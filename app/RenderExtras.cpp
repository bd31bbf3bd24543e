#include "RenderExtras.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include <AtomicWrite.h>
#include <Path.h>
#include <PathParts.h>

#include "SessionState.h"

namespace {

std::string Absolute(const std::string& path)
{
	BPath absolute(path.c_str(), nullptr, true);
	return absolute.InitCheck() == B_OK ? std::string(absolute.Path()) : path;
}

}  // namespace

void RenderExtras::Tell(const std::string& line) const
{
	if (fSay)
		fSay(line);
	else
		fprintf(stderr, "klapo: %s\n", line.c_str());
}

bool RenderExtras::Prepare(const SessionState& state)
{
	for (int32 t = 0; t < kTrackCount; t++)
		fSounds[t] = state.tracks[t].sound;
	if (!fMidiPath.empty()) {
		fMidiPath = Absolute(fMidiPath);
		struct stat info;
		const std::string folder = FolderOf(fMidiPath);
		std::string reason;
		if (stat(fMidiPath.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
			Tell("--midi: " + fMidiPath + ": is a folder");
			return false;
		}
		if (CheckAtomicTarget(fMidiPath.c_str(), AtomicReplace::kWritableOnly, &reason)
			!= B_OK) {
			Tell("--midi: " + reason);
			return false;
		}
		if (access(folder.c_str(), W_OK | X_OK) != 0) {
			Tell("--midi: can't write in " + folder + ": " + strerror(errno));
			return false;
		}
	}
	if (!fStemFolder.empty()) {
		fStems = std::make_unique<StemFiles>(Absolute(fStemFolder), fSounds, kRenderRate);
		std::string problem;
		if (!fStems->Prepare(&problem)) {
			Tell("--stems: " + problem);
			return false;
		}
	}
	return true;
}

RenderTaps RenderExtras::Taps(bigtime_t period, int32 pulsesPerBeat, const int32* trackNotes)
{
	RenderTaps taps;
	if (!fMidiPath.empty()) {
		fMidi = std::make_unique<MidiFileWriter>(period, pulsesPerBeat, kRenderRate);
		for (int32 t = 0; t < kTrackCount; t++) {
			if (!fSounds[t].empty())
				fMidi->SetTrackName(t, LeafOf(fSounds[t]));
			fMidi->SetTrackNote(t, trackNotes[t]);
		}
		MidiFileWriter* midi = fMidi.get();
		taps.midi = [midi](int64 frame, const uint8* bytes, int32 size) {
			midi->Add(frame, bytes, size);
		};
	}
	if (fStems) {
		StemFiles* stems = fStems.get();
		taps.tracks = [stems](int32 track, const float* frames, int32 count) {
			return stems->Write(track, frames, count);
		};
	}
	return taps;
}

bool RenderExtras::Finish()
{
	std::string reason;
	if (fMidi) {
		std::vector<char> bytes;
		if (!fMidi->Encode(&bytes, &reason)
			|| WriteFileAtomically(fMidiPath.c_str(), bytes.data(), bytes.size(), &reason)
				!= B_OK) {
			Tell("--midi: " + fMidiPath + ": " + reason);
			return false;
		}
	}
	if (fStems) {
		std::vector<std::string> written;
		if (!fStems->Finish(&written, &reason)) {
			Tell("--stems: " + reason);
			return false;
		}
		for (const std::string& name : written)
			Tell("stem " + name);
	}
	return true;
}
