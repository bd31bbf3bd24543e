// Drum kits: the first eight instruments of a kit folder go into the eight tracks, as one step
// of the history. Every sound is decoded before anything changes, so a kit that can't be used
// leaves the tracks as they were.
#include "Klapo.h"

#include <Alert.h>
#include <SimpleGameSound.h>

#include <cstdio>

#include "DrumKit.h"
#include "KlapoPlayer.h"

namespace {

void TellKitProblem(const std::string& path, const std::string& problem)
{
	const std::string text = "can't load the drum kit " + path + ": " + problem;
	printf("%s\n", text.c_str());
	BAlert* alert = new BAlert("can't load kit", text.c_str(), "oki.", nullptr, nullptr,
		B_WIDTH_AS_USUAL, B_INFO_ALERT);
	alert->Go();
}

}  // namespace

bool Klapo::LoadKit(const char* path, bool undoable)
{
	if (player == nullptr)
		return false;
	DrumKit kit;
	std::string problem;
	if (ReadDrumKit(path, kTrackCount, &kit, &problem) != B_OK) {
		TellKitProblem(path, problem);
		return false;
	}

	const size_t count = kit.instruments.size();
	BSimpleGameSound* fresh[kTrackCount] = {};
	for (size_t t = 0; t < count; t++) {
		entry_ref ref(kit.instruments[t].sound.c_str());
		fresh[t] = new BSimpleGameSound(&ref);
		if (fresh[t]->InitCheck() == B_OK)
			continue;
		for (size_t i = 0; i <= t; i++)
			delete fresh[i];
		TellKitProblem(path,
			"the sound file " + kit.instruments[t].sound + " can't be read as a sound");
		return false;
	}

	// The kit's voices come in together between two pulses; tracks beyond the kit's
	// instruments keep theirs.
	TrackEdit edit;
	if (undoable)
		song.history.Begin(&edit, 0);
	player->BetweenPulses([&] {
		for (size_t t = 0; t < count; t++)
			player->ReplaceVoice((int64)t, fresh[t]);
	});
	for (size_t t = 0; t < count; t++) {
		if (undoable)
			song.history.NoteSound(&edit, (int32)t, song.soundPaths[t], kit.instruments[t].sound);
		song.soundPaths[t] = kit.instruments[t].sound;
		player->Midi().SetTrackNote((int32)t, -1, song.soundPaths[t]);
		ReportLoad((int64)t, kit.instruments[t].name.c_str());
	}
	if (undoable)
		song.history.Commit(&edit);
	printf("loaded the drum kit %s: %zu instruments\n", kit.name.c_str(), count);
	fflush(stdout);
	return true;
}
