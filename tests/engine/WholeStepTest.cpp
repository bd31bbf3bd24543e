// Whole-step loops: each step of a loop lasts exactly 1/speed pulses, the fraction carrying over
// the wrap, so a loop of N steps at speed v takes N/v pulses for as long as it plays.
#include "PlayerFixture.h"

#include "WholeStepPlayhead.h"

namespace {

TEST_F(PlayerTest, WholeStepLoopsTakeNOverSpeedPulsesForAHundredLoops)
{
	struct Case {
		int32 hundredths;  // the speed slider's value
		int16 left, right;
	} cases[] = {
		{25, 0, 15}, {50, 0, 15}, {75, 0, 15}, {100, 0, 15},
		{50, 0, 649}, {75, 100, 111}, {30, 7, 9}, {1, 3, 3},
	};
	song->wholeSteps = true;
	for (const Case& c : cases) {
		Track& track = TrackAt(3);
		track.speed = (float)c.hundredths / 100.0f;
		track.loop.Set(c.left, c.right);
		track.position = (float)c.left;
		const int64 steps = c.right - c.left + 1;
		// Up to the start of loop 101: ceil(100 N / v) pulses.
		const int64 pulses = (100 * steps * 100 + c.hundredths - 1) / c.hundredths;
		int64 wraps = 0;
		for (int64 n = 1; n <= pulses; n++) {
			const int64 before = (int64)track.position;
			player->IncrementPulseCounter(3);
			// After n pulses the playhead is floor(n v) steps on, modulo the loop.
			const int64 expected = c.left + (n * c.hundredths / 100) % steps;
			ASSERT_EQ((int64)track.position, expected)
				<< "speed " << c.hundredths << "% loop " << c.left << "-" << c.right
				<< " pulse " << n;
			if ((int64)track.position < before) {
				wraps++;
				// Loop k starts on pulse ceil(k N / v).
				ASSERT_EQ(n, (wraps * steps * 100 + c.hundredths - 1) / c.hundredths);
			}
		}
		EXPECT_EQ(wraps, steps > 1 ? 100 : 0);
		EXPECT_EQ((int64)track.position, c.left) << c.hundredths;
	}
}

TEST_F(PlayerTest, WholeStepsOffKeepTheDefaultAdvance)
{
	// The default: 16 steps at 0.5 take 31 pulses, the last step only one.
	Track& track = TrackAt(1);
	track.loop.Set(0, 15);
	for (int32 n = 0; n < 31; n++)
		player->IncrementPulseCounter(1);
	EXPECT_EQ(track.position, 0.0f);
	song->wholeSteps = true;
	for (int32 n = 0; n < 31; n++)
		player->IncrementPulseCounter(1);
	EXPECT_EQ(track.position, 15.5f);
	player->IncrementPulseCounter(1);
	EXPECT_EQ(track.position, 0.0f);
	// Off again mid-loop: the default rule from where the playhead stands.
	for (int32 n = 0; n < 3; n++)
		player->IncrementPulseCounter(1);
	song->wholeSteps = false;
	track.position = 15.5f;
	player->IncrementPulseCounter(1);
	EXPECT_EQ(track.position, 0.5f);
}

TEST(WholeStepPlayhead, TakesUpAPlayheadMovedFromOutside)
{
	WholeStepPlayhead playhead;
	const LoopSpan loop{10, 13, 3};  // steps 10 to 13
	struct Case {
		const char* what;
		float start;
		std::vector<float> positions;  // after each pulse
	} cases[] = {
		{"inside", 11.25f, {12.0f, 12.75f, 13.5f, 10.25f}},
		{"moved to the last step", 13.0f, {13.75f, 10.5f}},
		{"beyond the right point: back by the length", 20.0f, {17.0f, 14.0f, 11.0f, 11.75f}},
		{"left of the left point: runs forward", 8.5f, {9.25f, 10.0f, 10.75f}},
	};
	for (const Case& c : cases) {
		float position = c.start;
		for (size_t i = 0; i < c.positions.size(); i++) {
			position = playhead.Advance(position, 0.75f, loop);
			EXPECT_EQ(position, c.positions[i]) << c.what << " pulse " << i;
		}
	}
	// Taken up from any position it gave (a render from where playback stands), it goes on
	// exactly as it would have.
	for (float speed : {0.3f, 0.07f, 0.99f}) {
		WholeStepPlayhead going;
		float at = 0;
		for (int32 n = 0; n < 2000; n++) {
			WholeStepPlayhead fresh;
			const float next = going.Advance(at, speed, LoopSpan{0, 15, 15});
			ASSERT_EQ(fresh.Advance(at, speed, LoopSpan{0, 15, 15}), next)
				<< "speed " << speed << " pulse " << n;
			at = next;
		}
	}
	// The right point moved left of the playhead.
	float position = playhead.Advance(12.0f, 0.75f, loop);
	position = playhead.Advance(position, 0.75f, LoopSpan{10, 11, 1});
	EXPECT_EQ(position, 11.75f);
}

}  // namespace
