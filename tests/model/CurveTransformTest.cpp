// Shifting, skewing, flipping and smoothing a curve, over a bare track.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "PatternEdits.h"

namespace {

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
	for (int32 i = 0; i < kStepCount; i++) {
		track.Curve(kind)[i] = (float)((i * 37 % 101) / 100.0);
		track.hits[i] = (i * 13 % 7) < 3 ? 1 : 0;
	}
}

// The row as the main window shows it, and the steps and skew of a track view.
class CurveTransformTest : public ::testing::Test {
protected:
	void SetUp() override { track->SetDefaults(); }
	Track& T() { return *track; }

	void ShiftLeftRight(bool towardStart)
	{
		pattern_edit::ShiftLeftRight(T(), mode, kStepCount, towardStart);
	}
	void ShiftUpDown(bool up)
	{
		const float step = mode == CURVE_GAIN ? 0.01f : 0.02f;
		pattern_edit::ShiftUpDown(T(), mode, kStepCount, up, step);
	}
	void SkewLeftRight(bool anchoredAtStart)
	{
		pattern_edit::SkewLeftRight(T(), mode, kStepCount, anchoredAtStart, 1.01f);
	}
	void SkewUpDown(bool up) { pattern_edit::SkewUpDown(T(), mode, kStepCount, up); }
	void FlipLeftRight() { pattern_edit::FlipLeftRight(T(), mode, kStepCount, flipBuffer); }
	void FlipUpDown() { pattern_edit::FlipUpDown(T(), mode, kStepCount); }
	void Smooth() { pattern_edit::Smooth(T(), mode, kStepCount, draws); }

	std::unique_ptr<Track> track = std::make_unique<Track>();
	int16 mode = CURVE_EVENTS;
	float flipBuffer[kStepCapacity] = {};
	SeededHitDraws draws{3};
};

TEST_F(CurveTransformTest, ShiftSidewaysRotatesCurveAndHitsAndComesBackAfterAFullTurn)
{
	T().hits[0] = 1;
	T().events[0] = 0.9f;
	ShiftLeftRight(true);
	EXPECT_EQ(T().hits[649], 1);
	EXPECT_EQ(T().events[649], 0.9f);
	EXPECT_EQ(T().hits[0], 0);
	ShiftLeftRight(false);
	EXPECT_EQ(T().hits[0], 1);
	EXPECT_EQ(T().hits[649], 0);

	FillIrregular(T(), CURVE_EVENTS);
	const std::vector<float> curve = CurveOf(T(), CURVE_EVENTS);
	const std::vector<uint8> hits = HitsOf(T());
	for (bool towardStart : {true, false}) {
		for (int32 i = 0; i < kStepCount; i++)
			ShiftLeftRight(towardStart);
		EXPECT_EQ(CurveOf(T(), CURVE_EVENTS), curve);
		EXPECT_EQ(HitsOf(T()), hits);
	}
}

TEST_F(CurveTransformTest, ShiftUpDownWrapsOnTheUnroundedSum)
{
	struct Case {
		int16 mode;
		bool up;
		float before, after;
	};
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
		mode = c.mode;
		T().Curve(c.mode)[300] = c.before;
		ShiftUpDown(c.up);
		EXPECT_FLOAT_EQ(T().Curve(c.mode)[300], c.after)
			<< "mode " << c.mode << (c.up ? " up from " : " down from ") << c.before;
	}
}

TEST_F(CurveTransformTest, SkewTowardStartSteepensARampToReachOneAtStep643)
{
	mode = CURVE_PAN;
	for (int32 i = 0; i < kStepCount; i++)
		T().pan[i] = (float)(i / 649.0);
	SkewLeftRight(true);
	EXPECT_EQ(T().pan[0], 0.0f);
	EXPECT_LT(T().pan[642], 1.0f);
	for (int32 i = 643; i < kStepCount; i++)
		EXPECT_EQ(T().pan[i], 1.0f) << "step " << i;
	EXPECT_NEAR(T().pan[100], 101.0 / 649.0, 1e-6);
}

TEST_F(CurveTransformTest, SkewKeepsTheAnchorStepAndConstantCurves)
{
	for (bool anchoredAtStart : {true, false}) {
		SCOPED_TRACE(anchoredAtStart ? "anchored at step 0" : "anchored at step 649");
		mode = CURVE_EVENTS;
		FillIrregular(T(), CURVE_EVENTS);
		for (int32 i = 0; i < kStepCount; i++)
			T().gain[i] = 0.3f;
		const int32 anchor = anchoredAtStart ? 0 : 649;
		const float value = T().events[anchor];
		const uint8 hit = T().hits[anchor];
		SkewLeftRight(anchoredAtStart);
		EXPECT_EQ(T().events[anchor], value);
		EXPECT_EQ(T().hits[anchor], hit);

		mode = CURVE_GAIN;
		SkewLeftRight(anchoredAtStart);
		for (int32 i = 0; i < kStepCount; i++)
			ASSERT_FLOAT_EQ(T().gain[i], 0.3f) << "step " << i;
	}
}

TEST_F(CurveTransformTest, SkewCarriesHitsFromTheSourceStepAwayFromTheAnchor)
{
	// Anchored at 0, step 11 samples position 11.11 (w = 0.89), so its flag comes from step 12;
	// step 5 samples 5.05 (w = 0.95) and keeps its own.
	T().hits[12] = 1;
	T().hits[5] = 1;
	SkewLeftRight(true);
	EXPECT_EQ(T().hits[11], 1);
	EXPECT_EQ(T().hits[12], 0);
	EXPECT_EQ(T().hits[5], 1);
	EXPECT_EQ(T().hits[4], 0);

	// Anchored at 649 the roles swap: step 638 samples 637.89 (w = 0.11 > 0.1) and takes the
	// flag of step 637.
	for (int32 i = 0; i < kStepCount; i++)
		T().hits[i] = 0;
	T().hits[637] = 1;
	SkewLeftRight(false);
	EXPECT_EQ(T().hits[638], 1);
	EXPECT_EQ(T().hits[637], 0);
}

TEST_F(CurveTransformTest, SkewUpDownMovesFivePercentTowardTheBound)
{
	struct Case {
		int16 mode;
		bool up;
		float before, after;
	};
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
		mode = c.mode;
		T().Curve(c.mode)[10] = c.before;
		SkewUpDown(c.up);
		EXPECT_FLOAT_EQ(T().Curve(c.mode)[10], c.after)
			<< "mode " << c.mode << (c.up ? " up from " : " down from ") << c.before;
	}
}

TEST_F(CurveTransformTest, FlipsRestoreTheRowAfterTwo)
{
	for (int16 kind : {CURVE_EVENTS, CURVE_PAN, CURVE_GAIN, CURVE_FREQ}) {
		SCOPED_TRACE(testing::Message() << "mode " << kind);
		mode = kind;
		FillIrregular(T(), kind);
		const std::vector<float> curve = CurveOf(T(), kind);
		const std::vector<uint8> hits = HitsOf(T());
		FlipLeftRight();
		EXPECT_EQ(T().Curve(kind)[0], curve[649]);
		EXPECT_EQ(T().Curve(kind)[600], curve[49]);
		if (kind == CURVE_EVENTS) {
			EXPECT_EQ(T().hits[600], hits[49]);
		}
		FlipLeftRight();
		EXPECT_EQ(CurveOf(T(), kind), curve);
		EXPECT_EQ(HitsOf(T()), hits);
	}
	// Upside down: pan and freq negate, gain mirrors around 0.5; twice gives the row back.
	mode = CURVE_GAIN;
	T().gain[3] = 0.2f;
	T().gain[4] = 0.5f;
	FlipUpDown();
	EXPECT_FLOAT_EQ(T().gain[3], 0.8f);
	EXPECT_EQ(T().gain[4], 0.5f);
	mode = CURVE_PAN;
	T().pan[3] = 0.36f;
	FlipUpDown();
	EXPECT_EQ(T().pan[3], -0.36f);
	FlipUpDown();
	EXPECT_EQ(T().pan[3], 0.36f);
}

TEST_F(CurveTransformTest, SmoothAveragesInPlaceAroundTheRing)
{
	mode = CURVE_FREQ;
	T().freq[0] = 1.0f;
	T().hits[7] = 1;
	Smooth();
	EXPECT_FLOAT_EQ(T().freq[0], 1.0f / 3);
	EXPECT_FLOAT_EQ(T().freq[1], 1.0f / 9);
	EXPECT_FLOAT_EQ(T().freq[2], 1.0f / 27);
	EXPECT_NEAR(T().freq[649], 1.0 / 9, 1e-7);
	EXPECT_EQ(T().hits[7], 1) << "outside events mode no flag changes";

	mode = CURVE_GAIN;
	Smooth();
	for (int32 i = 0; i < kStepCount; i++)
		ASSERT_FLOAT_EQ(T().gain[i], 0.5f) << "step " << i;
}

TEST_F(CurveTransformTest, SmoothInEventsModeRegeneratesTheWholeHitList)
{
	T().lumpiness = 0;
	for (int32 i = 0; i < kStepCapacity; i++) {
		T().events[i] = 0.5f;
		T().hits[i] = 1;
	}
	Smooth();
	for (int32 i = 0; i < kStepCount; i++)
		ASSERT_EQ(T().hits[i], (i >= 2 && i % 2 == 0) ? 1 : 0) << "step " << i;
	EXPECT_EQ(T().hits[650], 1);
}

// A row shorter than the track: the transforms touch nothing beyond it.
TEST_F(CurveTransformTest, ARowShorterThanTheTrackLeavesTheRestAlone)
{
	const int32 row = 100;
	mode = CURVE_EVENTS;
	FillIrregular(T(), CURVE_EVENTS);
	const std::vector<float> curve = CurveOf(T(), CURVE_EVENTS);
	const std::vector<uint8> hits = HitsOf(T());
	pattern_edit::ShiftLeftRight(T(), mode, row, true);
	pattern_edit::SkewLeftRight(T(), mode, row, false, 1.01f);
	pattern_edit::FlipLeftRight(T(), mode, row, flipBuffer);
	pattern_edit::Smooth(T(), mode, row, draws);
	const std::vector<float> after = CurveOf(T(), CURVE_EVENTS);
	EXPECT_NE(std::vector<float>(after.begin(), after.begin() + row),
		std::vector<float>(curve.begin(), curve.begin() + row)) << "the row did change";
	for (int32 i = row; i < kStepCount; i++) {
		ASSERT_EQ(T().events[i], curve[i]) << "step " << i;
		ASSERT_EQ(T().hits[i], hits[i]) << "step " << i;
	}
	// An empty row changes nothing at all.
	for (int16 kind : {CURVE_EVENTS, CURVE_PAN}) {
		pattern_edit::ShiftLeftRight(T(), kind, 0, false);
		pattern_edit::FlipLeftRight(T(), kind, 0, flipBuffer);
		pattern_edit::Smooth(T(), kind, 0, draws);
	}
	EXPECT_EQ(T().events[row], curve[row]);
}

}  // namespace
