// Clearing and muting through the view: the mode it clears in, the mode it keeps. The hit lists
// themselves are tested over bare tracks (tests/model/HitListTest.cpp).
#include <vector>

#include "TrackViewFixture.h"

namespace tvtest {
namespace {

std::vector<int32> HitSteps(Track& track, int32 end = kStepCount)
{
	std::vector<int32> steps;
	for (int32 i = 0; i < end; i++) {
		if (track.hits[i] != 0)
			steps.push_back(i);
	}
	return steps;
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
