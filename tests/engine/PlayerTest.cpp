// The player's hit check and advance, pulse by pulse through the offline device.
#include "PlayerFixture.h"

#include <EntryRef.h>
#include <Message.h>
#include <SimpleGameSound.h>

#include "BrokenFiles.h"
#include "KlapoMessages.h"
#include "audio/offline/OfflineAudio.h"

namespace {

TEST_F(PlayerTest, HitFiresOnceOnThePulseThatFirstReachesItsStep)
{
	Load(0, click);
	TrackAt(0).hits[10] = 1;
	Run(40);
	// Speed 0.5: position 10.0 is reached on pulse 20; 10.5 (pulse 21) is the same step.
	EXPECT_EQ(ClickPulses(), std::vector<int64>{20});
	EXPECT_EQ(TrackAt(0).lastStep, 19);
}

// A pulse that lines the playheads up puts each where a start on the bar that many pulses ago
// has it now (its loop, its speed, either advance rule), wherever it stood before.
TEST_F(PlayerTest, ALineUpPutsEveryPlayheadWhereAStartOnTheBarHasIt)
{
	for (bool wholeSteps : {false, true}) {
		for (int32 since : {0, 1, 7}) {
			SCOPED_TRACE(testing::Message() << "whole steps " << wholeSteps << ", " << since);
			song->wholeSteps = wholeSteps;
			auto setUp = [&](float position) {
				for (int32 t = 0; t < kTrackCount; t++) {
					TrackAt(t).loop.Set((int16)(3 * t), (int16)(3 * t + 5));
					TrackAt(t).speed = 0.25f * (float)(t % 4 + 1);
					TrackAt(t).position = position;
				}
			};
			// The start on the bar and `since` pulses after it...
			setUp(0);
			player->ToLoopStarts();
			for (int32 i = 0; i <= since; i++)
				player->Pulse();
			float started[kTrackCount];
			for (int32 t = 0; t < kTrackCount; t++)
				started[t] = TrackAt(t).position;
			// ... and playheads anywhere, lined up by one pulse.
			setUp(40.5f);
			player->Pulse(kSoundNow, -1, since);
			for (int32 t = 0; t < kTrackCount; t++)
				EXPECT_EQ(TrackAt(t).position, started[t]) << "track " << t;
		}
	}
}

TEST_F(PlayerTest, SpeedOneFiresOnEveryStepAndSpeedZeroOnlyOnce)
{
	Load(0, click);
	Load(1, click);
	for (int32 s = 0; s < 6; s++) {
		TrackAt(0).hits[s] = 1;
		TrackAt(1).hits[s] = 1;
	}
	TrackAt(0).speed = 1.0f;
	TrackAt(1).speed = 0.0f;
	for (int32 s = 0; s < kStepCapacity; s++)
		TrackAt(1).pan[s] = 1.0f;  // track 1 only on the right; `out` is the left channel
	Run(8);
	EXPECT_EQ(ClickPulses(), (std::vector<int64>{0, 1, 2, 3, 4, 5}));
	EXPECT_EQ(TrackAt(1).lastStep, 0);
	EXPECT_EQ(TrackAt(1).position, 0.0f);
}

TEST_F(PlayerTest, SilentTracksNeitherFireNorTouchLastStep)
{
	Load(1, click);
	TrackAt(1).muted = 1;
	for (int32 t : {0, 1})
		TrackAt(t).hits[2] = 1;
	Run(10);
	EXPECT_TRUE(ClickPulses().empty());
	for (int32 t : {0, 1}) {
		EXPECT_EQ(TrackAt(t).lastStep, -1) << t;
		EXPECT_EQ(TrackAt(t).position, 5.0f) << t;  // the playhead moves all the same
	}
	// Unmuted on step 5 with a hit there: fires on the next pulse.
	TrackAt(1).hits[5] = 1;
	TrackAt(1).muted = 0;
	Run(3);
	EXPECT_EQ(ClickPulses(), std::vector<int64>{10});
}

TEST_F(PlayerTest, AdvanceWrapsAtTheLoopPoints)
{
	struct Case {
		const char* what;
		float speed;
		int16 left, right;
		float start;
		std::vector<float> positions;  // after each pulse
	} cases[] = {
		{"length-one loop", 0.5f, 99, 100, 99.0f, {99.5f, 100.0f, 99.0f, 99.5f, 100.0f, 99.0f}},
		{"speed one", 1.0f, 0, 649, 647.0f, {648.0f, 649.0f, 0.0f, 1.0f}},
		{"beyond the right point", 0.5f, 0, 10, 25.0f, {15.0f, 5.0f, 5.5f}},
		{"left of the left point", 0.5f, 20, 30, 2.0f, {2.5f, 3.0f}},
	};
	for (const Case& c : cases) {
		Track& track = TrackAt(2);
		track.speed = c.speed;
		track.loop.Set(c.left, c.right);
		track.position = c.start;
		for (size_t i = 0; i < c.positions.size(); i++) {
			player->IncrementPulseCounter(2);
			EXPECT_EQ(track.position, c.positions[i]) << c.what << " pulse " << i;
		}
	}
}

TEST_F(PlayerTest, DefaultsCycleEvery1299Pulses)
{
	Track& track = TrackAt(0);
	for (int32 k = 1; k <= 1299; k++) {
		player->IncrementPulseCounter(0);
		if (k < 1299) {
			ASSERT_EQ(track.position, k * 0.5f) << k;
		}
	}
	EXPECT_EQ(track.position, 0.0f);
}

TEST_F(PlayerTest, StepCurvesSetRatePanAndGain)
{
	std::string dc = folder.Path("dc.wav");
	write_sound(dc, 8000, 1, 44100, [](int64, int32) { return 0.5f; });
	struct Case {
		float pan, gain, trackGain, left, right;
	} cases[] = {
		{0.0f, 0.5f, 1.0f, 0.25f, 0.25f},
		{-0.5f, 0.5f, 0.5f, 0.125f, 0.0625f},
		{1.0f, 1.0f, 1.0f, 0.0f, 0.5f},
		{0.0f, 1.0f, 0.0f, 0.0f, 0.0f},  // track gain 0 silences every hit
	};
	for (const Case& c : cases) {
		Load(0, dc);
		TrackAt(0).hits[0] = 1;
		TrackAt(0).pan[0] = c.pan;
		TrackAt(0).gain[0] = c.gain;
		TrackAt(0).trackGain = c.trackGain;
		TrackAt(0).lastStep = -1;
		TrackAt(0).position = 0;
		player->Pulse();
		std::vector<float> stereo = render(3000);
		EXPECT_FLOAT_EQ(stereo[2 * 2000], c.left) << c.pan << " " << c.gain;
		EXPECT_FLOAT_EQ(stereo[2 * 2000 + 1], c.right) << c.pan << " " << c.gain;
		render(8000);
	}
}

TEST_F(PlayerTest, FrequencyOffsetSetsThePitch)
{
	std::string sine = folder.Path("sine.wav");
	write_sine(sine, 441.0, 44100);
	struct Case {
		float freq, range;
		double hz;
	} cases[] = {
		{0.5f, 1000.0f, 441.0 * 44600 / 44100},
		{-1.0f, 1000.0f, 441.0 * 43100 / 44100},
		{0.0f, 1000.0f, 441.0},
	};
	for (const Case& c : cases) {
		Load(3, sine);
		TrackAt(3).hits[0] = 1;
		TrackAt(3).freq[0] = c.freq;
		TrackAt(3).freqRange = c.range;
		TrackAt(3).lastStep = -1;
		TrackAt(3).position = 0;
		player->Pulse();
		std::vector<float> left = channel(render(20000), 0);
		EXPECT_NEAR(measure_hz(left, 4000, 18000), c.hz, 0.05) << c.freq;
	}
}

TEST_F(PlayerTest, GlissReachesItsTargetAfterGlissTime)
{
	std::string sine = folder.Path("sine.wav");
	write_sine(sine, 441.0, 44100);
	Load(0, sine);
	TrackAt(0).hits[0] = 1;
	TrackAt(0).freq[0] = 1.0f;
	TrackAt(0).freqRange = 44100.0f;  // an octave up
	TrackAt(0).glissTime = 50000.0f;
	player->Pulse();
	std::vector<float> left = channel(render(12000), 0);
	int64 start = first_above(left, 0.01f);
	ASSERT_GE(start, 0);
	EXPECT_LT(measure_hz(left, start, start + 500), 600.0);
	// The converter reaches a new ratio within one more buffer.
	EXPECT_NEAR(measure_hz(left, start + 2205 + 512, start + 8000), 882.0, 0.1);
}

TEST_F(PlayerTest, HitsThreeMillisecondsApartSoundThreeMillisecondsApart)
{
	Load(0, click);
	TrackAt(0).speed = 1.0f;
	TrackAt(0).hits[0] = 1;
	TrackAt(0).hits[1] = 1;
	const bigtime_t now = offline_audio_time();
	offline_audio_set_stamp_time(now + 500);
	player->Pulse();
	offline_audio_set_stamp_time(now + 3500);
	player->Pulse();
	std::vector<float> left = channel(render(4096), 0);
	int64 a = first_above(left, 0.1f);
	int64 b = first_above(left, 0.1f, a + 20);
	ASSERT_GE(a, 0);
	ASSERT_GE(b, 0);
	EXPECT_NEAR(b - a, 132.3, 1.0);
}

TEST_F(PlayerTest, FailedLoadLeavesTheTrackSilent)
{
	Load(0, click);
	TrackAt(0).speed = 1.0f;
	TrackAt(0).hits[1] = 1;
	std::string text = folder.Path("notes.wav");
	write_bytes(text, "not a sound\n");
	testing::internal::CaptureStdout();
	EXPECT_EQ(player->InitSound(entry_ref(text.c_str()), 0), -1);
	EXPECT_EQ(testing::internal::GetCapturedStdout(), "InitCheck() failed.\n");
	ASSERT_NE(player->voices[0].load(), nullptr);  // the failed sound stays in the slot
	Run(4);
	EXPECT_TRUE(ClickPulses().empty());
}

TEST_F(PlayerTest, EveryBrokenFileGivesMinusOneAndTheDiagnostic)
{
	std::vector<BrokenFile> files = make_broken_files(folder.Path());
	for (const BrokenFile& file : files) {
		testing::internal::CaptureStdout();
		int32 result = player->InitSound(entry_ref(file.path.c_str()), 4);
		EXPECT_EQ(testing::internal::GetCapturedStdout(), "InitCheck() failed.\n") << file.what;
		EXPECT_EQ(result, -1) << file.what;
	}
	static KlapoPlayer* sPlayer;
	sPlayer = player;
	EXPECT_FALSE(load_unreadable(folder.Path("locked.wav"), [](const char* path) {
		return sPlayer->InitSound(entry_ref(path), 4) == 0;
	}));
	EXPECT_EQ(player->InitSound(entry_ref(click.c_str()), 99), -1);
	EXPECT_EQ(player->InitSound(entry_ref(click.c_str()), -1), -1);
}

TEST_F(PlayerTest, MessagesPlayToggleSpeedAndSync)
{
	BMessage play(MSG_PLAY);
	player->SetMPulseSpeed(1000000);
	player->MessageReceived(&play);
	EXPECT_TRUE(player->IsPlaying());
	player->MessageReceived(&play);
	EXPECT_FALSE(player->IsPlaying());
	EXPECT_EQ(player->soundThreadId, -1);
	EXPECT_EQ(player->pulseThreadId, -1);

	// The period comes as a value; the player reads no control.
	for (int64 period : {0LL, 125000LL, 1000000LL}) {
		BMessage speed(MSG_PULSE_SPEED);
		speed.AddInt64("period", period);
		player->MessageReceived(&speed);
		EXPECT_EQ(player->GetMPulseSpeed(), period);
	}
	for (const char* other : {"source", "when"}) {
		BMessage speed(MSG_PULSE_SPEED);
		speed.AddInt32(other, 5);
		player->MessageReceived(&speed);
		EXPECT_EQ(player->GetMPulseSpeed(), 1000000LL);
	}

	BMessage noSource(MSG_PULSE_SPEED);
	player->SetMPulseSpeed(-5);  // stored as given
	player->MessageReceived(&noSource);
	EXPECT_EQ(player->GetMPulseSpeed(), -5);

	for (int32 t = 0; t < kTrackCount; t++)
		TrackAt(t).position = 10.0f * t;
	TrackAt(0).position = 33.5f;
	BMessage sync(MSG_SYNC);
	player->MessageReceived(&sync);
	for (int32 t = 0; t < kTrackCount; t++)
		EXPECT_EQ(TrackAt(t).position, 33.5f) << t;

	BMessage other(MSG_STOP);
	player->MessageReceived(&other);
	EXPECT_FALSE(player->IsPlaying());
	EXPECT_EQ(player->GetMPulseSpeed(), -5);
}

}  // namespace
