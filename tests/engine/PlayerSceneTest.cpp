// Scenes switched by the player: on the bar, sample-exact, with the pulses worked out ahead of
// their frames as the sound thread does, and at once while stopped.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include <GameMixer.h>
#include <SoundClock.h>

#include "PlayerFixture.h"
#include "OfflineOutput.h"
#include "audio/offline/OfflineAudio.h"

namespace {

constexpr int32 kBar = 32;          // track 0's loop: steps 0 to 31 at speed 1
constexpr bigtime_t kPeriod = 2000;  // so a bar lasts 64 ms
// Scene 0 hits on these steps of track 0, scene 1 on those; step 31 of scene 0 is the last
// pulse before a bar and still queued in the mixer when scene 1 comes in.
const std::vector<int32> kHitsA = {0, 8, 31};
const std::vector<int32> kHitsB = {0, 5, 20};

class PlayerSceneTest : public PlayerTest {
protected:
	void SetUp() override
	{
		PlayerTest::SetUp();
		// A play puts the player's gate in the mixer, which confirms each queued hit against
		// the tracks at its frame, as it does while playing live.
		player->Play();
		player->Stop();
		Load(0, click);
		SetUpTrack(kHitsA);
		ASSERT_EQ(song->NewScene(), 1);
		for (int32 step : kHitsA)
			TrackAt(0).hits[step] = 0;
		for (int32 step : kHitsB)
			TrackAt(0).hits[step] = 1;
		ASSERT_TRUE(player->QueueScene(0, false));
		player->SetMPulseSpeed(kPeriod);
	}

	void SetUpTrack(const std::vector<int32>& hits)
	{
		TrackAt(0).speed = 1.0f;
		TrackAt(0).loop.Set(0, kBar - 1);
		TrackAt(0).position = 0.0f;
		for (int32 step : hits)
			TrackAt(0).hits[step] = 1;
	}

	int64 FrameOf(int64 pulse) const
	{
		return llround((double)(fOrigin + pulse * kPeriod) * 44100 / 1e6);
	}

	// Plays `pulses` pulses as the sound thread would, each worked on once its frame is less
	// than 512 frames ahead. Scene 1 is queued when the stream stands `before` frames short
	// of the moment pulse `barPulse` is worked on (negative: after it). The onsets of the
	// clicks, in pulses from the first (exact: a click off its pulse's frame fails).
	// With `sharedBarEvery`, the pulses come as on a beat timeline whose bar starts on every
	// pulse that many apart.
	std::vector<int64> Play(int64 pulses, int64 barPulse, int64 before, int64 sharedBarEvery = 0)
	{
		// The grid on a whole microsecond frame, as the render's.
		std::vector<float> pad(2 * 441);
		while (offline_frames_rendered() % 441 != 0)
			render_offline_frames(pad.data(), (int32)(441 - offline_frames_rendered() % 441));
		fOrigin = llround((double)offline_frames_rendered() * 1e6 / 44100) + 20000;
		const int64 first = FrameOf(0);
		// Pulse n is worked on at the first render position past FrameOf(n) - 512.
		const int64 queueAt = FrameOf(barPulse) - 512 + 1 - before;
		player->playing = true;
		std::vector<float> left;
		const int64 rendered = offline_frames_rendered();
		int64 sent = 0;
		bool queued = false;
		while (offline_frames_rendered() < FrameOf(pulses) + 2048) {
			const int64 now = offline_frames_rendered();
			if (!queued && now >= queueAt) {
				EXPECT_TRUE(player->QueueScene(1, false));
				queued = true;
			}
			while (sent < pulses && FrameOf(sent) < now + 512) {
				const int8 bar = sharedBarEvery == 0 ? -1 : sent % sharedBarEvery == 0 ? 1 : 0;
				player->Pulse(fOrigin + sent * kPeriod, bar);
				sent++;
			}
			int64 next = now + 64;
			if (!queued && queueAt > now && queueAt < next)
				next = queueAt;
			std::vector<float> frames(2 * (size_t)(next - now));
			EXPECT_EQ(render_offline_frames(frames.data(), (int32)(next - now)), B_OK);
			for (size_t i = 0; i < frames.size(); i += 2)
				left.push_back(frames[i]);
		}
		player->playing = false;
		std::vector<int64> onsets;
		const int64 latency = GameMixer::Default()->FrameOfStamp(fOrigin) - first;
		for (int64 i = 1; i < (int64)left.size(); i++) {
			if (fabsf(left[i]) > 0.05f && fabsf(left[i - 1]) <= 0.05f) {
				const int64 frame = rendered + i - latency;
				int64 pulse = 0;
				while (pulse < pulses && FrameOf(pulse) < frame)
					pulse++;
				EXPECT_EQ(FrameOf(pulse), frame) << "a click off its pulse's frame";
				onsets.push_back(pulse);
			}
		}
		return onsets;
	}

	// Scene 0's hits before the pulse `seam`, scene 1's from it on.
	static std::vector<int64> Expected(int64 pulses, int64 seam)
	{
		std::vector<int64> expected;
		for (int64 n = 0; n < pulses; n++) {
			const std::vector<int32>& hits = n < seam ? kHitsA : kHitsB;
			const int64 step = n < seam ? n % kBar : (n - seam) % kBar;
			for (int32 hit : hits) {
				if (step == hit)
					expected.push_back(n);
			}
		}
		return expected;
	}

	bigtime_t fOrigin = 0;
};

TEST_F(PlayerSceneTest, AQueuedSceneStartsExactlyOnTheBarItWasQueuedBefore)
{
	struct Case {
		const char* name;
		int64 before;  // frames before the bar's pulse is worked on
		int64 seam;
	};
	const Case cases[] = {
		{"1 ms before", 44, 2 * kBar},
		{"30 ms before", 1323, 2 * kBar},
		{"just after: the following bar", -1, 3 * kBar},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		ASSERT_TRUE(player->QueueScene(0, false));
		TrackAt(0).position = 0.0f;
		const uint64 starts = player->LastSceneStart().count;
		const int64 pulsesBefore = player->PulsesDone();
		const int64 pulses = 4 * kBar;
		std::vector<OfflineMidiEvent> midi(4096);
		offline_audio_take_midi(midi.data(), (int32)midi.size());
		EXPECT_EQ(Play(pulses, 2 * kBar, c.before), Expected(pulses, c.seam));
		const KlapoPlayer::SceneStart start = player->LastSceneStart();
		// The MIDI out says the scene's number on its first pulse's frame.
		midi.resize(offline_audio_take_midi(midi.data(), (int32)midi.size()));
		std::vector<OfflineMidiEvent> programs;
		for (const OfflineMidiEvent& event : midi) {
			if ((event.bytes[0] & 0xf0) == 0xc0)
				programs.push_back(event);
		}
		ASSERT_EQ(programs.size(), 1u);
		EXPECT_EQ(programs[0].size, 2);
		EXPECT_EQ(programs[0].bytes[0], 0xc9);  // channel 10, the notes' channel
		EXPECT_EQ(programs[0].bytes[1], 1);
		EXPECT_EQ(programs[0].frame, GameMixer::Default()->FrameOfStamp(start.due));
		EXPECT_EQ(start.count, starts + 1);
		EXPECT_EQ(start.scene, 1);
		EXPECT_EQ(start.pulse, pulsesBefore + c.seam);
		EXPECT_EQ(start.due, fOrigin + c.seam * kPeriod);
		// The scene list caught up: the outgoing scene kept its content.
		EXPECT_EQ(player->QueuedScene(), -1);
		EXPECT_EQ(song->currentScene, 1);
		for (int32 step : kHitsA)
			EXPECT_EQ(song->scenes[0].tracks[0].hits[step], 1);
	}
}

// On a shared timeline (Link) the bar is the timeline's, here every 24 pulses, not track 0's
// loop of 32.
TEST_F(PlayerSceneTest, OnASharedTimelineTheSceneComesInOnItsBar)
{
	const int64 pulses = 4 * kBar;
	EXPECT_EQ(Play(pulses, 48, 44, 24), Expected(pulses, 48));
	EXPECT_TRUE(song->CollectSwitch());
	EXPECT_EQ(song->currentScene, 1);
}

TEST_F(PlayerSceneTest, ChoosingAgainReplacesTheQueuedSceneAndAtOnceTakesTheNextPulse)
{
	ASSERT_TRUE(player->QueueScene(1, false));
	ASSERT_EQ(song->NewScene(), 2);
	for (int32 step : kHitsB)
		TrackAt(0).hits[step] = 0;
	ASSERT_TRUE(player->QueueScene(0, false));
	TrackAt(0).position = 0.0f;
	player->playing = true;
	ASSERT_TRUE(player->QueueScene(2, false));
	ASSERT_TRUE(player->QueueScene(1, false));
	EXPECT_EQ(player->QueuedScene(), 1);
	// Choosing the scene that plays unqueues.
	ASSERT_TRUE(player->QueueScene(0, false));
	EXPECT_EQ(player->QueuedScene(), -1);
	ASSERT_TRUE(player->QueueScene(2, false));
	for (int32 i = 0; i < 10; i++)
		player->Pulse();
	EXPECT_EQ(song->currentScene, 0);
	ASSERT_TRUE(player->QueueScene(1, true));
	player->Pulse();
	player->playing = false;
	EXPECT_EQ(player->QueuedScene(), -1);
	EXPECT_EQ(song->currentScene, 1);
	EXPECT_EQ(player->LastSceneStart().pulse, player->PulsesDone() - 1);
	EXPECT_FALSE(player->QueueScene(3, false));
	EXPECT_FALSE(player->QueueScene(-1, true));
}

}  // namespace
