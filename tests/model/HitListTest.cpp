// Hit lists from the event curve, clearing and muting, over a bare track.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "PatternEdits.h"
#include "Song.h"

namespace {

// Hands out the numbers it was given, in order, and counts what was asked for.
class ScriptedDraws : public HitDraws {
public:
	explicit ScriptedDraws(std::vector<int32> numbers) : fNumbers(std::move(numbers)) {}
	int32 Draw() override
	{
		const int32 n = fNext < fNumbers.size() ? fNumbers[fNext] : 0;
		fNext++;
		return n;
	}
	size_t Taken() const { return fNext; }

private:
	std::vector<int32> fNumbers;
	size_t fNext = 0;
};

std::vector<int32> RandomNumbers(size_t count, uint32 seed)
{
	std::mt19937 engine(seed);
	std::vector<int32> numbers(count);
	for (int32& n : numbers)
		n = (int32)(engine() % 100);
	return numbers;
}

class HitListTest : public ::testing::Test {
protected:
	void SetUp() override { track->SetDefaults(); }

	void SetEvents(float value)
	{
		for (int32 i = 0; i < kStepCapacity; i++)
			track->events[i] = value;
	}

	std::vector<int32> HitSteps(int32 end = kStepCount)
	{
		std::vector<int32> steps;
		for (int32 i = 0; i < end; i++) {
			if (track->hits[i] != 0)
				steps.push_back(i);
		}
		return steps;
	}

	std::unique_ptr<Track> track = std::make_unique<Track>();
	SeededHitDraws draws{1};
};

TEST_F(HitListTest, RegularPatternWithLumpinessZeroHitsEveryFourthStepAfterTheFirst)
{
	track->lumpiness = 0;
	SetEvents(0.25f);
	pattern_edit::FillHitList(*track, 0, 650, draws);
	std::vector<int32> expected;
	for (int32 s = 4; s < 650; s += 4)
		expected.push_back(s);
	EXPECT_EQ(HitSteps(), expected);
}

TEST_F(HitListTest, RegularPatternHitsOnlyAfterTheAccumulatorReachesOne)
{
	track->lumpiness = 0;
	track->events[100] = 1.0f;
	pattern_edit::FillHitList(*track, 0, 650, draws);
	EXPECT_EQ(HitSteps(), std::vector<int32>{101});
}

TEST_F(HitListTest, PureChanceNeverHitsAtZeroAndAlwaysHitsAtOne)
{
	for (float e : {0.0f, 1.0f}) {
		track->lumpiness = 100;
		SetEvents(e);
		pattern_edit::FillHitList(*track, 0, 650, draws);
		EXPECT_EQ(HitSteps().size(), e == 0 ? 0u : 650u) << "event value " << e;
	}
}

TEST_F(HitListTest, EachStepDrawsChanceThenRuleAndTheRuleDecides)
{
	// Lumpiness 50, e = 0.5: a chance step hits when r1 < 50; an accumulator step hits at the
	// even steps from 2 on (the accumulator runs 0, 0.5, 1, 0.5, 1, ...).
	const int32 end = 40;
	const std::vector<int32> numbers = RandomNumbers(2 * end + 1, 4242);
	ScriptedDraws scripted(numbers);
	track->lumpiness = 50;
	SetEvents(0.5f);
	pattern_edit::FillHitList(*track, 0, end, scripted);
	// Exactly two draws per step were made.
	EXPECT_EQ(scripted.Taken(), 2u * end);
	for (int32 i = 0; i < end; i++) {
		const int32 r1 = numbers[2 * i];
		const int32 r2 = numbers[2 * i + 1];
		const bool expected = r2 < 50 ? r1 < 50 : (i >= 2 && i % 2 == 0);
		EXPECT_EQ(track->hits[i], expected ? 1 : 0) << "step " << i << " r1 " << r1 << " r2 " << r2;
	}
}

// Event values that binary fractions cannot hold exactly, where a double accumulator or a
// float product would decide some steps the other way: the accumulator is 32-bit (0.04 parts
// from a double one at 50 steps, k/100 at 21 of the 99 values), and the chance rule compares
// the exact product e * 100 with r1 (for 41 of the k/100 values rounded up to a float, a float
// product would come out exactly k at r1 = k and miss).
TEST_F(HitListTest, InexactEventValuesFollowTheFloatAccumulatorAndTheExactChanceProduct)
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
		track->lumpiness = 0;
		SetEvents(e);
		pattern_edit::FillHitList(*track, 0, kStepCount, draws);
		EXPECT_EQ(HitSteps(), regular(e)) << "event value " << e;
	}

	// Lumpiness 100: every step is decided by chance. Each step's event value is its own r1 / 100,
	// so each step asks whether float(k / 100) * 100 > k.
	const std::vector<int32> numbers = RandomNumbers(2 * kStepCount, 99);
	ScriptedDraws scripted(numbers);
	track->lumpiness = 100;
	for (int32 i = 0; i < kStepCount; i++)
		track->events[i] = (float)(numbers[2 * i] / 100.0);
	pattern_edit::FillHitList(*track, 0, kStepCount, scripted);
	int32 roundedUp = 0;
	for (int32 i = 0; i < kStepCount; i++) {
		// e * 100 needs at most 24 + 7 bits: exact in a long double.
		const bool expected = (long double)track->events[i] * 100 > (long double)numbers[2 * i];
		roundedUp += expected ? 1 : 0;
		EXPECT_EQ(track->hits[i], expected ? 1 : 0) << "step " << i << " r1 " << numbers[2 * i];
	}
	EXPECT_GT(roundedUp, 100) << "the draws reached too few rounded-up values to tell";
}

TEST_F(HitListTest, EmptyOrInvertedRangeDrawsNothingAndKeepsHits)
{
	track->hits[20] = 1;
	SetEvents(1.0f);
	for (auto [start, end] : {std::pair{30, 30}, {40, 10}}) {
		ScriptedDraws scripted({});
		pattern_edit::FillHitList(*track, start, end, scripted);
		EXPECT_EQ(scripted.Taken(), 0u);
		EXPECT_EQ(HitSteps(), std::vector<int32>{20});
	}
}

TEST_F(HitListTest, ARangeBeyondTheArraysStaysInsideThem)
{
	track->lumpiness = 100;
	SetEvents(1.0f);
	ScriptedDraws scripted(std::vector<int32>(4000, 0));
	pattern_edit::FillHitList(*track, -50, 5000, scripted);
	EXPECT_EQ(scripted.Taken(), 2u * kStepCapacity);
	EXPECT_EQ(HitSteps(kStepCapacity).size(), (size_t)kStepCapacity);
}

TEST_F(HitListTest, ClearResetsOnlyItsCurveOverTheRow)
{
	struct Case {
		int16 kind;
		float cleared;
	};
	for (const Case& c : {Case{CURVE_PAN, 0}, Case{CURVE_GAIN, 0.5f}, Case{CURVE_FREQ, 0},
			 Case{CURVE_EVENTS, 0}}) {
		SCOPED_TRACE(testing::Message() << "curve " << c.kind);
		for (int16 kind = CURVE_EVENTS; kind <= CURVE_FREQ; kind++) {
			for (int32 i = 0; i < kStepCapacity; i++)
				track->Curve(kind)[i] = 0.3f;
		}
		for (int32 i = 0; i < kStepCapacity; i++)
			track->hits[i] = 1;
		ScriptedDraws scripted(RandomNumbers(2 * kStepCount, 5));
		pattern_edit::Clear(*track, c.kind, kStepCount, scripted);
		for (int16 kind = CURVE_EVENTS; kind <= CURVE_FREQ; kind++) {
			const float expected = kind == c.kind ? c.cleared : 0.3f;
			EXPECT_EQ(track->Curve(kind)[0], expected) << "curve " << kind;
			EXPECT_EQ(track->Curve(kind)[649], expected) << "curve " << kind;
			EXPECT_EQ(track->Curve(kind)[650], 0.3f) << "entries past the row stay";
		}
		// Only an events clear regenerates the hit list (with its 2 x N draws), and then
		// nothing is left in the row.
		EXPECT_EQ(HitSteps().size(), c.kind == CURVE_EVENTS ? 0u : 650u);
		EXPECT_EQ(scripted.Taken(), c.kind == CURVE_EVENTS ? 2u * kStepCount : 0u);
		EXPECT_EQ(track->hits[650], 1);
	}
}

TEST_F(HitListTest, ClearAllResetsEveryCurveAndToggleMuteGoesBack)
{
	for (int16 kind = CURVE_EVENTS; kind <= CURVE_FREQ; kind++) {
		for (int32 i = 0; i < kStepCount; i++)
			track->Curve(kind)[i] = 0.7f;
	}
	track->hits[5] = 1;
	pattern_edit::ClearAll(*track, kStepCount, draws);
	for (int32 i : {0, 325, 649}) {
		EXPECT_EQ(track->events[i], 0);
		EXPECT_EQ(track->pan[i], 0);
		EXPECT_EQ(track->gain[i], 0.5f);
		EXPECT_EQ(track->freq[i], 0);
	}
	EXPECT_TRUE(HitSteps().empty());

	pattern_edit::ToggleMute(*track);
	EXPECT_EQ(track->muted, 1);
	pattern_edit::ToggleMute(*track);
	EXPECT_EQ(track->muted, 0);
}

// The song's draws are its own: nothing else in the process moves them, and a song made with
// the same seed draws the same hit list.
TEST(SongTest, HitListsFollowTheSongsOwnSeed)
{
	auto fill = [](Song& song) {
		Track& track = song.tracks[2];
		track.lumpiness = 100;
		for (int32 i = 0; i < kStepCount; i++)
			track.events[i] = 0.5f;
		pattern_edit::FillHitList(track, 0, kStepCount, song.Draws());
		std::vector<uint8> hits(kStepCount);
		for (int32 i = 0; i < kStepCount; i++)
			hits[i] = track.hits[i];
		return hits;
	};
	auto first = std::make_unique<Song>(1234);
	auto second = std::make_unique<Song>(1234);
	const std::vector<uint8> expected = fill(*first);
	srandom(1);
	(void)random();
	EXPECT_EQ(fill(*second), expected);

	ScriptedDraws allHits(std::vector<int32>(2 * kStepCount, 0));
	second->UseDraws(&allHits);
	EXPECT_EQ(fill(*second), std::vector<uint8>(kStepCount, 1));
	EXPECT_EQ(allHits.Taken(), 2u * kStepCount);
	second->UseDraws(nullptr);
}

}  // namespace
