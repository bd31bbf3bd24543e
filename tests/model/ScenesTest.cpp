// Scenes in the song: what a switch carries over, the scene list's edits with the chain, and
// the hand-over to the sound thread.
#include "Song.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace {

// Marks a track so that scenes can be told apart: a hit, a curve value, mute and the options.
void Mark(Track& track, int32 step, float value)
{
	track.hits[step] = 1;
	track.events[step] = value;
	track.pan[step] = -value;
	track.gain[step] = value;
	track.freq[step] = value;
	track.muted = 1;
	track.lumpiness = 7;
	track.freqRange = 123.0f;
	track.speed = 0.25f;
	track.trackGain = 0.75f;
	track.glissTime = 40.0f;
	track.loop.Set((int16)(step / 2), (int16)(step + 3));
	track.position = (float)step + 0.5f;
}

class ScenesTest : public ::testing::Test {
protected:
	std::unique_ptr<Song> song = std::make_unique<Song>(1);
};

TEST_F(ScenesTest, ASceneCarriesEveryTrackFieldAndSwitchingStartsItsLoops)
{
	Mark(song->tracks[3], 20, 0.5f);
	ASSERT_EQ(song->NewScene(), 1);
	EXPECT_EQ(song->currentScene, 1);
	// The copy is the live content: nothing moved.
	EXPECT_EQ(song->tracks[3].position, 20.5f);
	song->tracks[3].hits[20] = 0;
	song->tracks[3].events[20] = 0.25f;
	song->tracks[3].loop.Set(0, 100);

	ASSERT_TRUE(song->GoToScene(0));
	const Track& track = song->tracks[3];
	EXPECT_EQ(track.hits[20], 1);
	EXPECT_EQ(track.events[20], 0.5f);
	EXPECT_EQ(track.pan[20], -0.5f);
	EXPECT_EQ(track.gain[20], 0.5f);
	EXPECT_EQ(track.freq[20], 0.5f);
	EXPECT_EQ(track.muted, 1);
	EXPECT_EQ(track.lumpiness, 7);
	EXPECT_EQ(track.freqRange, 123.0f);
	EXPECT_EQ(track.speed, 0.25f);
	EXPECT_EQ(track.trackGain, 0.75f);
	EXPECT_EQ(track.glissTime, 40.0f);
	EXPECT_EQ(track.loop.Left(), 10);
	EXPECT_EQ(track.loop.Right(), 23);
	EXPECT_EQ(track.position, 10.0f);
	EXPECT_EQ(track.lastStep, -1);

	ASSERT_TRUE(song->GoToScene(1));
	EXPECT_EQ(song->tracks[3].hits[20], 0);
	EXPECT_EQ(song->tracks[3].events[20], 0.25f);
	EXPECT_EQ(song->tracks[3].loop.Right(), 100);
	EXPECT_FALSE(song->GoToScene(2));
	EXPECT_FALSE(song->GoToScene(-1));
	EXPECT_EQ(song->currentScene, 1);
}

TEST_F(ScenesTest, TheListHoldsOneToSixteenAndTheChainFollowsDeletes)
{
	for (int32 i = 1; i < kMaxScenes; i++)
		ASSERT_EQ(song->NewScene(), i);
	EXPECT_EQ(song->NewScene(), -1);
	EXPECT_EQ(song->SceneCount(), kMaxScenes);

	// Tell scenes 0 to 3 apart by a hit on their own step.
	for (int32 i = 0; i < 4; i++) {
		ASSERT_TRUE(song->GoToScene(i));
		song->tracks[0].hits[100 + i] = 1;
	}
	song->chain = {{0, 2}, {2, 1}, {3, 4}, {2, 3}};
	ASSERT_TRUE(song->GoToScene(2));
	ASSERT_TRUE(song->DeleteScene(2));
	// The current scene went: the one now at its index plays, its content live.
	EXPECT_EQ(song->currentScene, 2);
	EXPECT_EQ(song->tracks[0].hits[103], 1);
	EXPECT_EQ(song->tracks[0].hits[102], 0);
	EXPECT_EQ(song->chain, (std::vector<ChainEntry>{{0, 2}, {2, 4}}));

	// Deleting one before the current renumbers the current.
	ASSERT_TRUE(song->DeleteScene(0));
	EXPECT_EQ(song->currentScene, 1);
	EXPECT_EQ(song->tracks[0].hits[103], 1);
	EXPECT_EQ(song->chain, (std::vector<ChainEntry>{{1, 4}}));
	EXPECT_FALSE(song->DeleteScene(song->SceneCount()));

	while (song->SceneCount() > 1)
		ASSERT_TRUE(song->DeleteScene(0));
	EXPECT_FALSE(song->DeleteScene(0));
	EXPECT_EQ(song->currentScene, 0);
}

TEST_F(ScenesTest, ANewSceneGoesRightAfterTheCurrentAndShiftsTheChain)
{
	song->NewScene();
	song->GoToScene(0);
	song->chain = {{0, 1}, {1, 1}};
	ASSERT_EQ(song->NewScene(), 1);
	EXPECT_EQ(song->chain, (std::vector<ChainEntry>{{0, 1}, {2, 1}}));
}

TEST_F(ScenesTest, TheSoundThreadTakesAStagedSceneOnTheDueBar)
{
	song->tracks[0].hits[5] = 1;
	song->NewScene();
	song->tracks[0].hits[5] = 0;
	song->tracks[0].hits[6] = 1;
	song->StoreCurrentScene();
	song->GoToScene(0);

	// Scene 1 after two bars: not on a pulse inside a bar, not on the first bar.
	ASSERT_TRUE(song->sceneSwitch.Queue(song->scenes[1], 0, 1, 2, false));
	EXPECT_EQ(song->sceneSwitch.Queued(), 1);
	EXPECT_EQ(song->sceneSwitch.TakeAt(song->tracks, false, 5), -1);
	EXPECT_EQ(song->sceneSwitch.TakeAt(song->tracks, true, 1), -1);
	// An edit made while it waits belongs to the outgoing scene.
	song->tracks[0].hits[7] = 1;
	EXPECT_EQ(song->sceneSwitch.TakeAt(song->tracks, true, 2), 1);
	EXPECT_EQ(song->tracks[0].hits[6], 1);
	EXPECT_EQ(song->tracks[0].hits[5], 0);
	EXPECT_EQ(song->sceneSwitch.Queued(), -1);
	// Until collected, nothing more can be staged.
	EXPECT_FALSE(song->sceneSwitch.Queue(song->scenes[0], 1, 0, 1, true));

	ASSERT_TRUE(song->CollectSwitch());
	EXPECT_EQ(song->currentScene, 1);
	EXPECT_EQ(song->scenes[0].tracks[0].hits[7], 1);
	EXPECT_FALSE(song->CollectSwitch());

	// At once takes the next pulse, bar or not; a cancelled one is never taken.
	ASSERT_TRUE(song->sceneSwitch.Queue(song->scenes[0], 1, 0, 1, false));
	song->sceneSwitch.Cancel();
	EXPECT_EQ(song->sceneSwitch.TakeAt(song->tracks, true, 9), -1);
	ASSERT_TRUE(song->sceneSwitch.Queue(song->scenes[0], 1, 0, 1, true));
	EXPECT_EQ(song->sceneSwitch.TakeAt(song->tracks, false, 0), 0);
	song->StoreCurrentScene();
	EXPECT_EQ(song->currentScene, 0);
	EXPECT_EQ(song->tracks[0].hits[5], 1);
}

// The main thread restages and cancels while the sound thread looks at every pulse: each take
// writes one whole staged scene, never a mix (run it under the thread sanitizer too).
TEST_F(ScenesTest, RestagingWhileTheSoundThreadTakesNeverMixesScenes)
{
	Scene a;
	Scene b;
	DefaultScene(&a);
	DefaultScene(&b);
	for (int32 i = 0; i < kStepCount; i++) {
		a.tracks[2].hits[i] = 1;
		b.tracks[2].hits[i] = 0;
	}
	Track tracks[kTrackCount];
	for (Track& track : tracks)
		track.SetDefaults();
	SceneSwitch sceneSwitch;
	std::atomic<bool> done{false};
	std::atomic<int32> taken{0};
	std::thread sound([&] {
		int64 pulse = 0;
		while (!done.load()) {
			if (sceneSwitch.TakeAt(tracks, pulse % 3 == 0, pulse) >= 0) {
				int32 sum = 0;
				for (int32 i = 0; i < kStepCount; i++)
					sum += tracks[2].hits[i];
				EXPECT_TRUE(sum == 0 || sum == kStepCount) << sum;
				taken++;
			}
			pulse++;
		}
	});
	Scene outgoing;
	int32 from;
	int32 to;
	for (int32 round = 0; taken.load() < 300; round++) {
		sceneSwitch.Collect(&outgoing, &from, &to);
		sceneSwitch.Queue(round % 2 == 0 ? a : b, 0, round % 2, 1, round % 5 == 0);
		if (round % 7 == 0)
			sceneSwitch.Cancel();
	}
	done = true;
	sound.join();
}

}  // namespace

namespace {

// One edit as an editor makes it: Begin, the change, Commit.
void Edit(Song& song, int32 track, int32 step, uint64 mergeKey = 0)
{
	TrackEdit edit;
	song.history.Begin(&edit, 1u << track, mergeKey);
	song.tracks[track].hits[step] = song.tracks[track].hits[step] != 0 ? 0 : 1;
	song.history.Commit(&edit);
}

TEST_F(ScenesTest, UndoingAnEditOfAnotherSceneGoesBackToItFirst)
{
	ASSERT_EQ(song->NewScene(), 1);
	Edit(*song, 2, 40);
	ASSERT_TRUE(song->GoToScene(0));
	EXPECT_EQ(song->tracks[2].hits[40], 0);

	HistoryResult result;
	ASSERT_TRUE(song->Undo(&result));
	EXPECT_EQ(song->currentScene, 1);
	EXPECT_EQ(song->tracks[2].hits[40], 0);
	EXPECT_EQ(result.tracks, kAllTracks);
	ASSERT_TRUE(song->GoToScene(0));
	ASSERT_TRUE(song->Redo(&result));
	EXPECT_EQ(song->currentScene, 1);
	EXPECT_EQ(song->tracks[2].hits[40], 1);
	// Scene 0 never saw the edit.
	song->StoreCurrentScene();
	EXPECT_EQ(song->scenes[0].tracks[2].hits[40], 0);
}

TEST_F(ScenesTest, NewAndDeleteAreUndoStepsThatBringTheSceneAndTheChainBack)
{
	song->tracks[0].hits[3] = 1;
	ASSERT_EQ(song->NewScene(), 1);
	song->tracks[0].hits[4] = 1;  // scene 1 differs from scene 0 (not an undo step)
	ASSERT_EQ(song->NewScene(), 2);
	song->chain = {{0, 1}, {1, 3}, {2, 1}};
	ASSERT_TRUE(song->GoToScene(1));
	ASSERT_TRUE(song->DeleteScene(1));
	EXPECT_EQ(song->SceneCount(), 2);
	EXPECT_EQ(song->chain, (std::vector<ChainEntry>{{0, 1}, {1, 1}}));

	HistoryResult result;
	ASSERT_TRUE(song->Undo(&result));
	EXPECT_EQ(result.kind, HistoryStep::kScenes);
	EXPECT_EQ(song->SceneCount(), 3);
	EXPECT_EQ(song->currentScene, 1);
	EXPECT_EQ(song->tracks[0].hits[4], 1);
	EXPECT_EQ(song->chain, (std::vector<ChainEntry>{{0, 1}, {1, 3}, {2, 1}}));

	ASSERT_TRUE(song->Redo(&result));
	EXPECT_EQ(song->SceneCount(), 2);
	EXPECT_EQ(song->chain, (std::vector<ChainEntry>{{0, 1}, {1, 1}}));
	ASSERT_TRUE(song->Undo(&result));

	// Back past the second new scene, then the first: one scene, as it began.
	ASSERT_TRUE(song->Undo(&result));
	EXPECT_EQ(song->SceneCount(), 2);
	EXPECT_EQ(song->currentScene, 1);
	ASSERT_TRUE(song->Undo(&result));
	EXPECT_EQ(song->SceneCount(), 1);
	EXPECT_EQ(song->currentScene, 0);
	EXPECT_EQ(song->tracks[0].hits[3], 1);
	EXPECT_EQ(song->tracks[0].hits[4], 0);
	EXPECT_FALSE(song->Undo(&result));
	// Redo brings the scene back with what it held.
	ASSERT_TRUE(song->Redo(&result));
	EXPECT_EQ(song->SceneCount(), 2);
	EXPECT_EQ(song->currentScene, 1);
	EXPECT_EQ(song->tracks[0].hits[4], 1);
}

TEST_F(ScenesTest, EditsOfTwoScenesNeverMergeIntoOneStep)
{
	song->NewScene();
	ASSERT_TRUE(song->GoToScene(0));
	Edit(*song, 1, 10, 77);
	ASSERT_TRUE(song->GoToScene(1));
	Edit(*song, 1, 11, 77);
	song->history.EndMerge();
	EXPECT_EQ(song->history.UndoSteps(), 3);  // the new scene and two edits
	HistoryResult result;
	ASSERT_TRUE(song->Undo(&result));
	ASSERT_TRUE(song->Undo(&result));
	EXPECT_EQ(song->currentScene, 0);
	EXPECT_EQ(song->tracks[1].hits[10], 0);
}

}  // namespace
