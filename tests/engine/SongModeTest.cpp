// Song mode over the player: each entry's scene for its repeats of its own bar, the next one
// taking over on the bar, silence after the last bar; looped, round and round.
#include <gtest/gtest.h>

#include <vector>

#include "PlayerFixture.h"
#include "SongMode.h"

namespace {

struct SceneShape {
	int16 loopRight;  // track 0's loop from step 0
	float speed;
	int32 hit;  // track 0's one hit
};

// Scene A: a bar of 8 pulses, hit on its first; B: 12 pulses, hit on the third; C at half
// speed: steps 0 to 5 take 11 pulses, its step 4 sounds on the bar's ninth.
const SceneShape kScenes[] = {{7, 1.0f, 0}, {11, 1.0f, 2}, {5, 0.5f, 4}};

class SongModeTest : public PlayerTest {
protected:
	void SetUp() override
	{
		PlayerTest::SetUp();
		Load(0, click);
		for (int32 s = 0; s < 3; s++) {
			if (s > 0) {
				ASSERT_EQ(song->NewScene(), s);
			}
			Track& track = TrackAt(0);
			for (int32 i = 0; i < kStepCapacity; i++)
				track.hits[i] = 0;
			track.hits[kScenes[s].hit] = 1;
			track.loop.Set(0, kScenes[s].loopRight);
			track.speed = kScenes[s].speed;
			track.position = 0;
		}
	}

	// Pulses one at a time, song mode following after each as a render does.
	void Play(int32 pulses)
	{
		for (int32 i = 0; i < pulses; i++) {
			Run(1);
			mode.Follow(player);
		}
	}

	SongMode mode;
};

TEST_F(SongModeTest, EachEntryPlaysItsScenesBarsThenTheSongFallsSilent)
{
	song->chain = {{0, 1}, {0, 1}, {1, 1}, {2, 1}};  // A A B C
	// Song mode on, then play: started twice, from scene C.
	ASSERT_TRUE(mode.Start(player));
	ASSERT_TRUE(mode.Start(player));
	EXPECT_EQ(song->currentScene, 0);
	EXPECT_EQ(SongMode::TotalPulses(*song, 10000), 8 + 8 + 12 + 11);
	Play(20);
	EXPECT_EQ(mode.Entry(player), 2);
	Play(60);
	EXPECT_EQ(ClickPulses(), (std::vector<int64>{0, 8, 18, 36}));
	EXPECT_TRUE(player->songEnd.Ended());
	// The song ended at the bar after its last: that many pulses were worked on.
	EXPECT_EQ(player->PulsesDone(), 39);
	// A scene that was switched to keeps its content in the list.
	song->StoreCurrentScene();
	EXPECT_EQ(song->scenes[1].tracks[0].hits[2], 1);
	// The scene current before the song comes back after it.
	EXPECT_EQ(song->currentScene, 2);
	song->GoToScene(1);
	ASSERT_TRUE(mode.Rewind(player));
	EXPECT_EQ(song->currentScene, 2);
	EXPECT_EQ(TrackAt(0).loop.Right(), 5);

	// Started again: from the top, the first scene back in the tracks.
	out.clear();
	ASSERT_TRUE(mode.Start(player));
	EXPECT_EQ(song->currentScene, 0);
	EXPECT_FALSE(player->songEnd.Ended());
	Play(12);
	EXPECT_EQ(ClickPulses(), (std::vector<int64>{0, 8}));
}

TEST_F(SongModeTest, ASceneStagedAfterItsBarComesInABarLateAndSaysBy)
{
	song->chain = {{0, 1}, {1, 1}, {2, 1}};  // A B C
	ASSERT_TRUE(mode.Start(player));
	// B was staged at the start and comes in on pulse 8, followed or not; held up past B's
	// bar (pulse 20), song mode stages C only then, and it comes in on the bar after.
	Run(21);
	ASSERT_TRUE(mode.Follow(player));
	EXPECT_EQ(mode.LatePulses(), 0);
	EXPECT_EQ(song->currentScene, 1);
	Run(12);
	mode.Follow(player);
	EXPECT_EQ(song->currentScene, 2);
	EXPECT_EQ(mode.LatePulses(), 12);  // pulse 32, not 20
	mode.Follow(player);
	EXPECT_EQ(mode.LatePulses(), 0);
}

TEST_F(SongModeTest, ALoopedSongGoesRoundAndItsEndsMeetAsOneRun)
{
	// A B A: round and round, the last A and the first one play as two bars of A.
	song->chain = {{0, 1}, {1, 1}, {0, 1}};
	song->loopsSong = true;
	ASSERT_TRUE(mode.Start(player));
	Play(30);
	EXPECT_EQ(mode.Entry(player), 0);  // the second round's first bar
	Play(45);
	EXPECT_EQ(ClickPulses(), (std::vector<int64>{0, 10, 20, 28, 38, 48, 56, 66}));
	EXPECT_FALSE(player->songEnd.Ended());
	EXPECT_EQ(SongMode::TotalPulses(*song, 10000), 8 + 12 + 8);
}

TEST_F(SongModeTest, ASceneChosenByHandEndsSongModeAndAnEmptyChainNeverStarts)
{
	EXPECT_FALSE(mode.Start(player));
	EXPECT_FALSE(mode.IsOn());
	song->chain = {{0, 1}, {1, 1}};
	ASSERT_TRUE(mode.Start(player));
	Play(2);
	player->playing = true;  // a scene key while playing queues
	ASSERT_TRUE(player->QueueScene(2, true));
	Play(3);
	EXPECT_FALSE(mode.IsOn());
	EXPECT_EQ(song->currentScene, 2);
	player->playing = false;
}

TEST(SongBarsTest, TheBarIsARoundOfTrackZerosLoopAsThePlayerAdvancesIt)
{
	struct Case {
		int16 right;
		float speed;
		bool wholeSteps;
		int64 bars;
		int64 pulses;
	};
	const Case cases[] = {
		{7, 1.0f, false, 1, 8},
		{7, 1.0f, false, 3, 24},
		{15, 0.5f, false, 1, 31},   // the loop's last step gets one pulse
		{15, 0.5f, true, 1, 32},
		{15, 0.75f, true, 3, 64},   // three loops keep the bar together
		{15, 0.0f, false, 1, 500},  // never round: as long as allowed
	};
	for (const Case& c : cases) {
		Track track;
		track.SetDefaults();
		track.loop.Set(0, c.right);
		track.speed = c.speed;
		TrackContent content;
		CaptureContent(track, &content);
		EXPECT_EQ(scene_bar_pulses(content, c.wholeSteps, c.bars, 500), c.pulses)
			<< c.right << " " << c.speed << " " << c.wholeSteps;
	}
}

}  // namespace
