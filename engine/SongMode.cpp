#include "SongMode.h"

#include <algorithm>
#include <memory>

#include "KlapoPlayer.h"
#include "Song.h"
#include "WholeStepPlayhead.h"

int64 scene_bar_pulses(const TrackContent& track0, bool wholeSteps, int64 bars, int64 most)
{
	// The player's own advance over a copy of track 0, from where a scene puts it.
	std::unique_ptr<Track> track(new Track());
	track->SetDefaults();
	ApplyContent(track0, track.get());
	const LoopSpan loop = track->loop.Get();
	const float speed = track->speed;
	WholeStepPlayhead wholeStep;
	float position = (float)loop.loopLeft;
	int64 wraps = 0;
	for (int64 pulse = 1; pulse <= most; pulse++) {
		const float before = position;
		position = wholeSteps ? wholeStep.Advance(position, speed, loop)
							  : default_advance(position, speed, loop);
		// A bar begins at the pulse after the one whose advance took the playhead back.
		if (position < before && ++wraps >= bars)
			return pulse;
	}
	return most;
}

std::vector<SongMode::Run> SongMode::RunsOf(const Song& song)
{
	std::vector<Run> runs;
	for (int32 i = 0; i < (int32)song.chain.size(); i++) {
		const ChainEntry& entry = song.chain[i];
		if (entry.scene < 0 || entry.scene >= song.SceneCount() || entry.repeats < 1)
			continue;
		if (runs.empty() || runs.back().scene != entry.scene)
			runs.push_back(Run{i, entry.scene, 0, {}});
		runs.back().bars += entry.repeats;
		runs.back().repeats.push_back(entry.repeats);
	}
	return runs;
}

bool SongMode::Start(KlapoPlayer* player)
{
	Song& song = player->song;
	std::vector<Run> runs = RunsOf(song);
	if (runs.empty())
		return false;
	fRuns = std::move(runs);
	song.CollectSwitch();
	// The scene to come back to is the one from before song mode, not a song's own.
	if (!fOn)
		fSceneBefore = song.currentScene;
	fOn = true;
	player->BetweenPulses([&] {
		// The current scene too: its content as it is now, every playhead on its left point.
		song.GoToScene(fRuns[0].scene);
		player->SceneReplacedByHand();
		player->songEnd.PlayOn();
	});
	Enter(player, 0, 0);
	return true;
}

void SongMode::Enter(KlapoPlayer* player, int32 run, int64 barsBefore)
{
	Song& song = player->song;
	fStartsSeen = player->LastSceneStart().count;
	fRun = run;
	fBarsBefore = barsBefore;
	if (barsBefore == 0)
		fSceneRun = run;
	fStagedRun = -1;
	const int32 scene = fRuns[run].scene;
	int64 bars = barsBefore + fRuns[run].bars;
	int32 next = run;
	for (;;) {
		next++;
		if (next == (int32)fRuns.size()) {
			if (!song.loopsSong) {
				player->songEnd.EndAfter(bars);
				return;
			}
			next = 0;
		}
		if (next == run)
			return;  // one scene all round: it plays on for good
		if (fRuns[next].scene != scene)
			break;
		bars += fRuns[next].bars;
	}
	const int32 to = fRuns[next].scene;
	if (to >= song.SceneCount()) {
		// The scenes changed under the song (a session opened): it gives way.
		Leave(player);
		return;
	}
	song.StoreCurrentScene();
	// A switch the sound thread has just made waits to be collected first.
	while (!song.sceneSwitch.Queue(song.scenes[to], song.currentScene, to, (int32)bars, false))
		song.StoreCurrentScene();
	fStagedRun = next;
	fScenePulse = player->LastSceneStart().pulse;
	CaptureContent(song.tracks[0], &fSceneTrack0);
	fStagedBars = bars;
}

bool SongMode::Follow(KlapoPlayer* player)
{
	fLatePulses = 0;
	if (!fOn)
		return false;
	const KlapoPlayer::SceneStart start = player->LastSceneStart();
	if (start.count == fStartsSeen)
		return true;
	player->song.CollectSwitch();
	if (fStagedRun < 0 || start.scene != fRuns[fStagedRun].scene) {
		// A scene chosen by hand took over: the song gives way to it.
		Leave(player);
		return true;
	}
	const int64 due = scene_bar_pulses(fSceneTrack0, player->song.wholeSteps, fStagedBars,
		start.pulse - fScenePulse + 1);
	fLatePulses = std::max<int64>(0, start.pulse - fScenePulse - due);
	Enter(player, fStagedRun, 0);
	return true;
}

bool SongMode::Rewind(KlapoPlayer* player)
{
	if (!fOn || !player->songEnd.Ended())
		return false;
	Song& song = player->song;
	if (fSceneBefore < song.SceneCount()) {
		player->BetweenPulses([&] {
			song.GoToScene(fSceneBefore);
			player->SceneReplacedByHand();
		});
	}
	fStartsSeen = player->LastSceneStart().count;
	fStagedRun = -1;
	return true;
}

void SongMode::Leave(KlapoPlayer* player)
{
	if (fOn && fStagedRun >= 0)
		player->song.sceneSwitch.Cancel();
	fOn = false;
	fStagedRun = -1;
	player->songEnd.PlayOn();
}

int32 SongMode::Entry(KlapoPlayer* player) const
{
	if (!fOn || fRuns.empty())
		return -1;
	const Song& song = player->song;
	const KlapoPlayer::SceneStart start = player->LastSceneStart();
	const int64 elapsed = std::max<int64>(0, player->PulsesDone() - start.pulse);
	TrackContent track0;
	CaptureContent(song.tracks[0], &track0);
	// The scene's first bar stands for them all: this is for the title, not for timing.
	const int64 barPulses = std::max<int64>(1,
		scene_bar_pulses(track0, song.wholeSteps, 1, elapsed + 1));
	int64 bars = elapsed / barPulses;
	// The runs the scene plays through from the one it began with, entry by entry.
	int32 run = fSceneRun;
	int32 entry = fRuns[run].firstEntry;
	for (size_t walked = 0; walked < fRuns.size(); walked++) {
		const Run& r = fRuns[run];
		for (size_t i = 0; i < r.repeats.size(); i++) {
			entry = r.firstEntry + (int32)i;
			if (bars < r.repeats[i])
				return entry;
			bars -= r.repeats[i];
		}
		const int32 next = (run + 1) % (int32)fRuns.size();
		if ((next == 0 && !song.loopsSong) || fRuns[next].scene != r.scene)
			break;
		run = next;
	}
	return entry;
}

int64 SongMode::TotalPulses(const Song& song, int64 most)
{
	const std::vector<Run> runs = RunsOf(song);
	int64 total = 0;
	for (const Run& run : runs) {
		if (total >= most)
			return most;
		// Scene indices are checked by RunsOf; the current scene's content is in the tracks.
		TrackContent track0;
		if (run.scene == song.currentScene)
			CaptureContent(song.tracks[0], &track0);
		else
			track0 = song.scenes[run.scene].tracks[0];
		total += scene_bar_pulses(track0, song.wholeSteps, run.bars, most - total);
	}
	return std::min(total, most);
}
