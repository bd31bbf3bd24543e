// Hit lists from the event curve, clearing and muting.
#include <cstdlib>
#include <vector>

#include "TrackViewFixture.h"

namespace tvtest {
namespace {

void SetEvents(Track& track, float value)
{
	for (int32 i = 0; i < kStepCapacity; i++)
		track.events[i] = value;
}

std::vector<int32> HitSteps(Track& track, int32 end = kStepCount)
{
	std::vector<int32> steps;
	for (int32 i = 0; i < end; i++) {
		if (track.hits[i] != 0)
			steps.push_back(i);
	}
	return steps;
}

TEST_F(TrackViewTest, RegularPatternWithLumpinessZeroHitsEveryFourthStepAfterTheFirst)
{
	Locked([&] {
		T().lumpiness = 0;
		SetEvents(T(), 0.25f);
		view->fillStart = 0;
		view->fillEnd = 650;
		view->FillHitList();
	});
	std::vector<int32> expected;
	for (int32 s = 4; s < 650; s += 4)
		expected.push_back(s);
	EXPECT_EQ(HitSteps(T()), expected);
}

TEST_F(TrackViewTest, RegularPatternHitsOnlyAfterTheAccumulatorReachesOne)
{
	Locked([&] {
		T().lumpiness = 0;
		T().events[100] = 1.0f;
		view->fillStart = 0;
		view->fillEnd = 650;
		view->FillHitList();
	});
	EXPECT_EQ(HitSteps(T()), std::vector<int32>{101});
}

TEST_F(TrackViewTest, PureChanceNeverHitsAtZeroAndAlwaysHitsAtOne)
{
	for (float e : {0.0f, 1.0f}) {
		Locked([&] {
			T().lumpiness = 100;
			SetEvents(T(), e);
			view->fillStart = 0;
			view->fillEnd = 650;
			view->FillHitList();
		});
		EXPECT_EQ(HitSteps(T()).size(), e == 0 ? 0u : 650u) << "event value " << e;
	}
}

TEST_F(TrackViewTest, EachStepDrawsChanceThenRuleAndTheRuleDecides)
{
	// Lumpiness 50, e = 0.5: a chance step hits when r1 < 50; an accumulator step hits at the
	// even steps from 2 on (the accumulator runs 0, 0.5, 1, 0.5, 1, ...).
	const int32 start = 0;
	const int32 end = 40;
	const unsigned seed = 4242;
	srandom(seed);
	std::vector<long> draws;
	for (int32 i = 0; i < 2 * (end - start) + 1; i++)
		draws.push_back(random() % 100);

	Locked([&] {
		T().lumpiness = 50;
		SetEvents(T(), 0.5f);
		view->fillStart = start;
		view->fillEnd = end;
		srandom(seed);
		view->FillHitList();
	});
	// Exactly two draws per step were made.
	EXPECT_EQ(random() % 100, draws.back());
	for (int32 i = start; i < end; i++) {
		const long r1 = draws[2 * i];
		const long r2 = draws[2 * i + 1];
		const bool expected = r2 < 50 ? r1 < 50 : (i >= 2 && i % 2 == 0);
		EXPECT_EQ(T().hits[i], expected ? 1 : 0) << "step " << i << " r1 " << r1 << " r2 " << r2;
	}
}

// Event values that binary fractions cannot hold exactly, where a double accumulator or a
// float product would decide some steps the other way: the accumulator is 32-bit (0.04 parts
// from a double one at 50 steps, k/100 at 21 of the 99 values), and the chance rule compares
// the exact product e * 100 with r1 (for 41 of the k/100 values rounded up to a float, a float
// product would come out exactly k at r1 = k and miss).
TEST_F(TrackViewTest, InexactEventValuesFollowTheFloatAccumulatorAndTheExactChanceProduct)
{
	auto regular = [](float e) {
		std::vector<int32> steps;
		float accumulator = 0;
		for (int32 i = 0; i < kStepCount; i++) {
			if (accumulator >= 1.0f) {
				steps.push_back(i);
				accumulator = accumulator - 1.0f;
			}
			accumulator = accumulator + e;
		}
		return steps;
	};
	std::vector<float> values = {0.04f, 0.07f};
	for (int32 k = 1; k < 100; k++)
		values.push_back((float)(k / 100.0));
	for (float e : values) {
		Locked([&] {
			T().lumpiness = 0;
			SetEvents(T(), e);
			view->fillStart = 0;
			view->fillEnd = kStepCount;
			view->FillHitList();
		});
		EXPECT_EQ(HitSteps(T()), regular(e)) << "event value " << e;
	}

	// Lumpiness 100: every step is decided by chance. Each step's event value is its own r1 / 100,
	// so each step asks whether float(k / 100) * 100 > k.
	const unsigned seed = 99;
	srandom(seed);
	std::vector<long> r1(kStepCount);
	for (int32 i = 0; i < kStepCount; i++) {
		r1[i] = random() % 100;
		random();  // r2
	}
	int32 roundedUp = 0;
	Locked([&] {
		T().lumpiness = 100;
		for (int32 i = 0; i < kStepCount; i++)
			T().events[i] = (float)(r1[i] / 100.0);
		view->fillStart = 0;
		view->fillEnd = kStepCount;
		srandom(seed);
		view->FillHitList();
	});
	for (int32 i = 0; i < kStepCount; i++) {
		// e * 100 needs at most 24 + 7 bits: exact in a long double.
		const bool expected = (long double)T().events[i] * 100 > (long double)r1[i];
		roundedUp += expected ? 1 : 0;
		EXPECT_EQ(T().hits[i], expected ? 1 : 0) << "step " << i << " r1 " << r1[i];
	}
	EXPECT_GT(roundedUp, 100) << "the draws reached too few rounded-up values to tell";
}

TEST_F(TrackViewTest, EmptyRefillRangeDrawsNothingAndKeepsHits)
{
	srandom(7);
	const long first = random();
	Locked([&] {
		T().hits[20] = 1;
		SetEvents(T(), 1.0f);
		view->fillStart = 30;
		view->fillEnd = 30;
		srandom(7);
		view->FillHitList();
	});
	EXPECT_EQ(random(), first);
	EXPECT_EQ(HitSteps(T()), std::vector<int32>{20});
}

TEST_F(TrackViewTest, ClearResetsOnlyTheActiveCurveOverTheRow)
{
	struct Case {
		int16 mode;
		float cleared;
	};
	for (const Case& c : {Case{CURVE_PAN, 0}, Case{CURVE_GAIN, 0.5f}, Case{CURVE_FREQ, 0},
			 Case{CURVE_EVENTS, 0}}) {
		SCOPED_TRACE(testing::Message() << "mode " << c.mode);
		Locked([&] {
			for (int16 kind = CURVE_EVENTS; kind <= CURVE_FREQ; kind++) {
				for (int32 i = 0; i < kStepCapacity; i++)
					T().Curve(kind)[i] = 0.3f;
			}
			for (int32 i = 0; i < kStepCapacity; i++)
				T().hits[i] = 1;
			view->mode = c.mode;
			view->Clear();
			EXPECT_EQ(view->GetMode(), c.mode);
		});
		for (int16 kind = CURVE_EVENTS; kind <= CURVE_FREQ; kind++) {
			const float expected = kind == c.mode ? c.cleared : 0.3f;
			EXPECT_EQ(T().Curve(kind)[0], expected) << "curve " << kind;
			EXPECT_EQ(T().Curve(kind)[649], expected) << "curve " << kind;
			EXPECT_EQ(T().Curve(kind)[650], 0.3f) << "entries past the row stay";
		}
		// Only an events clear regenerates the hit list, and then nothing is left in the row.
		EXPECT_EQ(HitSteps(T()).size(), c.mode == CURVE_EVENTS ? 0u : 650u);
		EXPECT_EQ(T().hits[650], 1);
	}
}

TEST_F(TrackViewTest, ClearAllResetsEveryCurveAndKeepsTheMode)
{
	Locked([&] {
		for (int16 kind = CURVE_EVENTS; kind <= CURVE_FREQ; kind++) {
			for (int32 i = 0; i < kStepCount; i++)
				T().Curve(kind)[i] = 0.7f;
		}
		T().hits[5] = 1;
		view->mode = CURVE_GAIN;
		view->ClearAll();
		EXPECT_EQ(view->GetMode(), CURVE_GAIN);
	});
	for (int32 i : {0, 325, 649}) {
		EXPECT_EQ(T().events[i], 0);
		EXPECT_EQ(T().pan[i], 0);
		EXPECT_EQ(T().gain[i], 0.5f);
		EXPECT_EQ(T().freq[i], 0);
	}
	EXPECT_TRUE(HitSteps(T()).empty());
}

TEST_F(TrackViewTest, ToggleMuteFlipsTheFlagAndBack)
{
	Locked([&] { view->ToggleMute(); });
	EXPECT_EQ(T().muted, 1);
	Locked([&] { view->ToggleMute(); });
	EXPECT_EQ(T().muted, 0);
}

}  // namespace
}  // namespace tvtest
