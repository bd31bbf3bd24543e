// Shifting, skewing, flipping and smoothing the active curve.
#include <cmath>
#include <vector>

#include "TrackViewFixture.h"

namespace tvtest {
namespace {

// Copies the row, so that it can be compared with the track after later changes.
std::vector<float> CurveOf(Track& track, int16 kind)
{
	std::vector<float> values;
	for (int32 i = 0; i < kStepCount; i++)
		values.push_back(track.Curve(kind)[i]);
	return values;
}

std::vector<uint8> HitsOf(Track& track)
{
	std::vector<uint8> values;
	for (int32 i = 0; i < kStepCount; i++)
		values.push_back(track.hits[i]);
	return values;
}

// A curve and a hit list with no symmetry, so that any misplaced step shows.
void FillIrregular(Track& track, int16 kind)
{
	// The curve values run through 0 to 1.00 and repeat every 101 steps; the flags repeat every 7
	// steps, set where i % 7 is 0, 5 or 6. Neither period divides the 650 steps, so the pattern
	// also breaks where the row wraps.
	for (int32 i = 0; i < kStepCount; i++) {
		track.Curve(kind)[i] = (float)((i * 37 % 101) / 100.0);
		track.hits[i] = (i * 13 % 7) < 3 ? 1 : 0;
	}
}

TEST_F(TrackViewTest, ShiftSidewaysRotatesCurveAndHitsAndComesBackAfterAFullTurn)
{
	Locked([&] {
		T().hits[0] = 1;
		T().events[0] = 0.9f;
		// true moves everything one step toward the start, so step 0 wraps round to step 649.
		view->ShiftLeftRight(true);
	});
	EXPECT_EQ(T().hits[649], 1);
	EXPECT_EQ(T().events[649], 0.9f);
	EXPECT_EQ(T().hits[0], 0);
	Locked([&] { view->ShiftLeftRight(false); });
	EXPECT_EQ(T().hits[0], 1);
	EXPECT_EQ(T().hits[649], 0);

	Locked([&] { FillIrregular(T(), CURVE_EVENTS); });
	const std::vector<float> curve = CurveOf(T(), CURVE_EVENTS);
	const std::vector<uint8> hits = HitsOf(T());
	// One shift per step makes a full turn in each direction. The comparison is exact, so shifting
	// has to move the values without recomputing them.
	for (bool towardStart : {true, false}) {
		Locked([&] {
			for (int32 i = 0; i < kStepCount; i++)
				view->ShiftLeftRight(towardStart);
		});
		EXPECT_EQ(CurveOf(T(), CURVE_EVENTS), curve);
		EXPECT_EQ(HitsOf(T()), hits);
	}
}

TEST_F(TrackViewTest, ShiftUpDownWrapsOnTheUnroundedSum)
{
	struct Case {
		int16 mode;
		bool up;
		float before, after;
	};
	// 0.98f is really about 0.98000002, so the sum in wider precision passes 1 and wraps to the
	// lower bound. Rounded to float first, it would be exactly 1 and stay there. The last row
	// shows that events mode leaves the curve alone.
	const Case cases[] = {
		{CURVE_PAN, true, 0.96f, 0.98f},
		{CURVE_PAN, true, 0.98f, -1.0f},  // 0.98f + 0.02f lies just above 1
		{CURVE_PAN, false, -1.0f, 1.0f},
		{CURVE_GAIN, true, 0.99f, 0.0f},
		{CURVE_GAIN, false, 0.0f, 1.0f},
		{CURVE_FREQ, true, 0.98f, -1.0f},
		{CURVE_EVENTS, true, 0.5f, 0.5f},
	};
	for (const Case& c : cases) {
		Locked([&] {
			view->mode = c.mode;
			T().Curve(c.mode)[300] = c.before;
			view->ShiftUpDown(c.up);
		});
		EXPECT_FLOAT_EQ(T().Curve(c.mode)[300], c.after)
			<< "mode " << c.mode << (c.up ? " up from " : " down from ") << c.before;
	}
}

TEST_F(TrackViewTest, SkewTowardStartSteepensARampToReachOneAtStep643)
{
	// Step i samples position 1.01 * i. Step 642 reads 648.42, still below the ramp's end, while
	// step 643 would read 649.43 and gets the last step's value, 1.
	Locked([&] {
		view->mode = CURVE_PAN;
		for (int32 i = 0; i < kStepCount; i++)
			T().pan[i] = (float)(i / 649.0);
		view->SkewLeftRight(true);
	});
	EXPECT_EQ(T().pan[0], 0.0f);
	EXPECT_LT(T().pan[642], 1.0f);
	for (int32 i = 643; i < kStepCount; i++)
		EXPECT_EQ(T().pan[i], 1.0f) << "step " << i;
	// Step 100 reads position 101, which holds 101/649 on this ramp.
	EXPECT_NEAR(T().pan[100], 101.0 / 649.0, 1e-6);
}

TEST_F(TrackViewTest, SkewKeepsTheAnchorStepAndConstantCurves)
{
	for (bool anchoredAtStart : {true, false}) {
		SCOPED_TRACE(anchoredAtStart ? "anchored at step 0" : "anchored at step 649");
		Locked([&] {
			view->mode = CURVE_EVENTS;
			FillIrregular(T(), CURVE_EVENTS);
			for (int32 i = 0; i < kStepCount; i++)
				T().gain[i] = 0.3f;
		});
		// The anchor samples its own position, so its value and flag must survive exactly.
		const int32 anchor = anchoredAtStart ? 0 : 649;
		const float value = T().events[anchor];
		const uint8 hit = T().hits[anchor];
		Locked([&] { view->SkewLeftRight(anchoredAtStart); });
		EXPECT_EQ(T().events[anchor], value);
		EXPECT_EQ(T().hits[anchor], hit);

		Locked([&] {
			view->mode = CURVE_GAIN;
			view->SkewLeftRight(anchoredAtStart);
		});
		// Mixing two equal neighbours gives the same value again, up to float rounding, hence the
		// tolerant comparison.
		for (int32 i = 0; i < kStepCount; i++)
			ASSERT_FLOAT_EQ(T().gain[i], 0.3f) << "step " << i;
	}
}

TEST_F(TrackViewTest, SkewCarriesHitsFromTheSourceStepAwayFromTheAnchor)
{
	// Anchored at 0, step 11 samples position 11.11 (w = 0.89), so its flag comes from step 12;
	// step 5 samples 5.05 (w = 0.95) and keeps its own.
	Locked([&] {
		T().hits[12] = 1;
		T().hits[5] = 1;
		view->SkewLeftRight(true);
	});
	EXPECT_EQ(T().hits[11], 1);
	// Step 12 samples 12.12 (w = 0.88) and so takes the clear flag of step 13; the hit has moved,
	// not doubled.
	EXPECT_EQ(T().hits[12], 0);
	EXPECT_EQ(T().hits[5], 1);
	EXPECT_EQ(T().hits[4], 0);

	// Anchored at 649 the roles swap: step 638 samples 637.89 (w = 0.11 > 0.1) and takes the
	// flag of step 637.
	Locked([&] {
		// The first half left hits at steps 5 and 11.
		for (int32 i = 0; i < kStepCount; i++)
			T().hits[i] = 0;
		T().hits[637] = 1;
		view->SkewLeftRight(false);
	});
	EXPECT_EQ(T().hits[638], 1);
	// Step 637 samples 649 - 12 * 1.01 = 636.88 and takes the clear flag of step 636.
	EXPECT_EQ(T().hits[637], 0);
}

TEST_F(TrackViewTest, SkewUpDownMovesFivePercentTowardTheBound)
{
	struct Case {
		int16 mode;
		bool up;
		float before, after;
	};
	// Each move covers 5 % of the distance left to the bound: gain 0.5 going up gains 0.05 * 0.5 =
	// 0.025. Pan and freq span -1 to 1, so pan 1.0 going down has 2 to cover and loses 0.1. A
	// value already at the bound stays, and events mode changes nothing.
	const Case cases[] = {
		{CURVE_GAIN, true, 0.0f, 0.05f},
		{CURVE_GAIN, true, 0.5f, 0.525f},
		{CURVE_GAIN, false, 0.5f, 0.475f},
		{CURVE_PAN, false, 1.0f, 0.9f},
		{CURVE_PAN, false, -1.0f, -1.0f},
		{CURVE_FREQ, true, -1.0f, -0.9f},
		{CURVE_EVENTS, true, 0.4f, 0.4f},
	};
	for (const Case& c : cases) {
		Locked([&] {
			view->mode = c.mode;
			T().Curve(c.mode)[10] = c.before;
			view->SkewUpDown(c.up);
		});
		EXPECT_FLOAT_EQ(T().Curve(c.mode)[10], c.after)
			<< "mode " << c.mode << (c.up ? " up from " : " down from ") << c.before;
	}
}

TEST_F(TrackViewTest, FlipsRestoreTheRowAfterTwo)
{
	for (int16 kind : {CURVE_EVENTS, CURVE_PAN, CURVE_GAIN, CURVE_FREQ}) {
		SCOPED_TRACE(testing::Message() << "mode " << kind);
		Locked([&] {
			view->mode = kind;
			FillIrregular(T(), kind);
		});
		const std::vector<float> curve = CurveOf(T(), kind);
		const std::vector<uint8> hits = HitsOf(T());
		Locked([&] { view->FlipLeftRight(); });
		// Step i trades places with step 649 - i, so step 600 receives step 49.
		EXPECT_EQ(T().Curve(kind)[0], curve[649]);
		EXPECT_EQ(T().Curve(kind)[600], curve[49]);
		// The flags are checked after a single flip in events mode only; in every mode two flips
		// must give them back.
		if (kind == CURVE_EVENTS) {
			EXPECT_EQ(T().hits[600], hits[49]);
		}
		Locked([&] { view->FlipLeftRight(); });
		EXPECT_EQ(CurveOf(T(), kind), curve);
		EXPECT_EQ(HitsOf(T()), hits);
	}
	// Upside down: pan and freq negate, gain mirrors around 0.5; twice gives the row back.
	Locked([&] {
		view->mode = CURVE_GAIN;
		T().gain[3] = 0.2f;
		T().gain[4] = 0.5f;
		view->FlipUpDown();
	});
	// 1 - 0.2 may round, so this comparison is tolerant; 0.5 is its own mirror image, and negating
	// pan is exact, so those are compared exactly.
	EXPECT_FLOAT_EQ(T().gain[3], 0.8f);
	EXPECT_EQ(T().gain[4], 0.5f);
	Locked([&] {
		view->mode = CURVE_PAN;
		T().pan[3] = 0.36f;
		view->FlipUpDown();
	});
	EXPECT_EQ(T().pan[3], -0.36f);
	Locked([&] { view->FlipUpDown(); });
	EXPECT_EQ(T().pan[3], 0.36f);
}

TEST_F(TrackViewTest, SmoothAveragesInPlaceAroundTheRing)
{
	Locked([&] {
		view->mode = CURVE_FREQ;
		T().freq[0] = 1.0f;
		T().hits[7] = 1;
		view->Smooth();
	});
	// Each step becomes the mean of itself and its two neighbours, and later steps see results
	// already written: step 0 is (0 + 1 + 0) / 3, step 1 is (1/3 + 0 + 0) / 3 and step 2 is (1/9 +
	// 0 + 0) / 3. Averaging from a copy would give 1/3 at step 1 and 0 at step 2.
	EXPECT_FLOAT_EQ(T().freq[0], 1.0f / 3);
	EXPECT_FLOAT_EQ(T().freq[1], 1.0f / 9);
	EXPECT_FLOAT_EQ(T().freq[2], 1.0f / 27);
	// The last step's right neighbour is step 0, already smoothed to 1/3, which gives 1/9 plus a
	// vanishing rest from step 648.
	EXPECT_NEAR(T().freq[649], 1.0 / 9, 1e-7);
	EXPECT_EQ(T().hits[7], 1) << "outside events mode no flag changes";

	Locked([&] {
		view->mode = CURVE_GAIN;
		view->Smooth();
	});
	for (int32 i = 0; i < kStepCount; i++)
		ASSERT_FLOAT_EQ(T().gain[i], 0.5f) << "step " << i;
}

TEST_F(TrackViewTest, SmoothInEventsModeRegeneratesTheWholeHitList)
{
	Locked([&] {
		T().lumpiness = 0;
		// Fills past kStepCount up to the capacity, so that a write beyond the row's end would
		// show.
		for (int32 i = 0; i < kStepCapacity; i++) {
			T().events[i] = 0.5f;
			T().hits[i] = 1;
		}
		view->Smooth();
	});
	// Every flag was set beforehand, so the clear ones at 0, 1 and the odd steps prove that the
	// list is rebuilt and not merely added to.
	for (int32 i = 0; i < kStepCount; i++)
		ASSERT_EQ(T().hits[i], (i >= 2 && i % 2 == 0) ? 1 : 0) << "step " << i;
	// Step 650 is the first one past the row and must keep its flag.
	EXPECT_EQ(T().hits[650], 1);
}

}  // namespace
}  // namespace tvtest
