// The curve transforms through the view: each key's transform works on the curve of the view's
// mode with the view's own steps, and draws the result. The arithmetic itself is tested over bare
// tracks (tests/model/CurveTransformTest.cpp).
#include "TrackViewFixture.h"

namespace tvtest {
namespace {

TEST_F(TrackViewTest, ShiftUpDownTakesTheViewsStepForEachCurve)
{
	struct Case {
		int16 mode;
		float after;
	};
	for (const Case& c : {Case{CURVE_PAN, 0.52f}, Case{CURVE_GAIN, 0.51f},
			 Case{CURVE_FREQ, 0.52f}, Case{CURVE_EVENTS, 0.5f}}) {
		Locked([&] {
			view->mode = c.mode;
			T().Curve(c.mode)[300] = 0.5f;
			view->ShiftUpDown(true);
		});
		EXPECT_FLOAT_EQ(T().Curve(c.mode)[300], c.after) << "mode " << c.mode;
	}
}

TEST_F(TrackViewTest, SmoothInEventsModeRegeneratesTheWholeRowAndSetsTheRefillRange)
{
	Locked([&] {
		T().lumpiness = 0;
		for (int32 i = 0; i < kStepCapacity; i++) {
			T().events[i] = 0.5f;
			T().hits[i] = 1;
		}
		view->Smooth();
		EXPECT_EQ(view->fillStart, 0);
		EXPECT_EQ(view->fillEnd, kStepCount);
	});
	for (int32 i = 0; i < kStepCount; i++)
		ASSERT_EQ(T().hits[i], (i >= 2 && i % 2 == 0) ? 1 : 0) << "step " << i;
	EXPECT_EQ(T().hits[650], 1);
	// The data area shows the new hits: the bar is gone from an odd step's column.
	for (int32 step : {302, 303}) {
		const headless::Image column = Column(101 + step);
		EXPECT_EQ(testsupport::SameColor(column.At(0, 20), kDarkBlue), step % 2 == 0)
			<< "step " << step;
	}
}

}  // namespace
}  // namespace tvtest
