// Moving the loop points by key and by dragging their handles.
#include "TrackViewFixture.h"

namespace tvtest {
namespace {

struct LoopState {
	int16 left, right;
};

// After any move the published set is consistent and the moved handle sits at its point.
void ExpectLoop(KlapoDataView* view, Track& track, LoopState expected)
{
	const LoopSpan loop = track.loop.Get();
	EXPECT_EQ(loop.loopLeft, expected.left);
	EXPECT_EQ(loop.loopRight, expected.right);
	EXPECT_EQ(loop.loopLength, expected.right - expected.left);
	EXPECT_EQ(view->leftLoopHandle, BRect(loop.loopLeft + 101, 46, loop.loopLeft + 111, 51));
	EXPECT_EQ(view->rightLoopHandle, BRect(loop.loopRight + 91, 46, loop.loopRight + 101, 51));
}

TEST_F(TrackViewTest, BracketKeysMoveOneStepAndKeepTheLoopAtLeastOneStepLong)
{
	struct Case {
		LoopState before;
		const char* key;
		LoopState after;
	};
	const Case cases[] = {
		{{0, 649}, "{", {0, 649}},
		{{0, 649}, "}", {0, 649}},
		{{0, 649}, "[", {1, 649}},
		{{0, 649}, "]", {0, 648}},
		{{300, 301}, "[", {300, 301}},
		{{300, 301}, "]", {300, 301}},
		{{300, 301}, "{", {299, 301}},
		{{300, 301}, "}", {300, 302}},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(testing::Message() << c.key << " on " << c.before.left << ".." << c.before.right);
		Locked([&] {
			T().loop.Set(c.before.left, c.before.right);
			view->UpdateRects();
		});
		Key(c.key);
		Locked([&] { ExpectLoop(view, T(), c.after); });
	}
}

TEST_F(TrackViewTest, MovingAPointRepaintsTheOldAndTheNewHandleColumns)
{
	Redraw();
	Key("[");
	// Column 101 lost its loop line; 102 has it, and the handle box now spans 102 to 112.
	EXPECT_TRUE(testsupport::ImageMatches(Column(101), DefaultColumn(), "old-line-erased"));
	headless::Image line = testsupport::SolidImage(1, 53, kRed);
	line.Set(0, 0, kBlue);
	line.Set(0, 52, kBlue);
	line.Set(0, 26, {255, 0, 150, 0});  // the purple dot with red added
	EXPECT_TRUE(testsupport::ImageMatches(Column(102), line, "new-line"));
	headless::Image boxTop = Area(BRect(102, 46, 112, 46));
	EXPECT_TRUE(testsupport::ImageMatches(boxTop, testsupport::SolidImage(11, 1, kRed), "handle"));
}

TEST_F(TrackViewTest, HandlesNearEitherEndLeaveTheFrameAndTheControlColumnAlone)
{
	// Handles that reach past the data area: the left one onto the frame's right edge, the
	// right one into the control column. After the moves the view looks as a full redraw
	// draws it.
	struct Case {
		LoopState before;
		const char* keys;
		float dragLeftTo;  // < 0: no drag
	};
	const Case cases[] = {
		{{645, 649}, "{{[", -1},
		{{648, 649}, "", 641},
		{{641, 649}, "[[[[[[[", -1},
		{{0, 3}, "}}]", -1},
		{{0, 9}, "]]]]]]]", -1},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(testing::Message() << c.before.left << ".." << c.before.right << " "
									   << c.keys << " " << c.dragLeftTo);
		Locked([&] {
			T().loop.Set(c.before.left, c.before.right);
			view->UpdateRects();
			view->Draw(view->Bounds());
		});
		for (const char* k = c.keys; *k != '\0'; k++) {
			const char key[2] = {*k, '\0'};
			Key(key);
		}
		if (c.dragLeftTo >= 0)
			Locked([&] { view->MoveLeftLoopPoint(c.dragLeftTo); });
		const headless::Image moved = Area(BRect(0, 0, 752, 52));
		Redraw();
		EXPECT_TRUE(testsupport::ImageMatches(moved, Area(BRect(0, 0, 752, 52)), "handle-moved"));
		// The frame's right edge stays blue from top to bottom.
		EXPECT_TRUE(testsupport::ImageMatches(Column(752),
			testsupport::SolidImage(1, 53, kBlue), "frame-edge"));
	}
}

TEST_F(TrackViewTest, DraggedPositionsOnTheOtherSideOfTheOtherPointAreRefused)
{
	struct Case {
		bool leftPoint;
		float position;
		LoopState after;
	};
	const Case cases[] = {
		{true, 650, {0, 649}},
		{true, 649, {0, 649}},
		{true, 648, {648, 649}},
		{true, -3, {0, 649}},
		{false, 650, {0, 649}},
		{false, 0, {0, 649}},
		{false, 1, {0, 1}},
		// A fractional position just right of loopLeft would truncate onto it.
		{false, 0.5f, {0, 649}},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(testing::Message() << (c.leftPoint ? "left" : "right") << " to " << c.position);
		Locked([&] {
			T().loop.Set(0, 649);
			view->UpdateRects();
			if (c.leftPoint)
				view->MoveLeftLoopPoint(c.position);
			else
				view->MoveRightLoopPoint(c.position);
			ExpectLoop(view, T(), c.after);
		});
	}
}

TEST_F(TrackViewTest, DraggingAHandleMovesItsPointWithThePointer)
{
	// Press on the left handle and drag it past the right point: refused at 650 and 649.
	Press(BPoint(105, 48));
	Move(BPoint(800, 48));
	Locked([&] { ExpectLoop(view, T(), {0, 649}); });
	Move(BPoint(750, 48));
	Locked([&] { ExpectLoop(view, T(), {0, 649}); });
	Move(BPoint(749, 48));
	Locked([&] { ExpectLoop(view, T(), {648, 649}); });
	Release(BPoint(749, 48));

	Press(BPoint(745, 48));
	Move(BPoint(800, 10));
	Locked([&] { ExpectLoop(view, T(), {648, 649}); });
	Move(BPoint(749, 48));  // onto loopLeft: refused
	Locked([&] { ExpectLoop(view, T(), {648, 649}); });
	Release(BPoint(749, 48));
	Locked([&] { EXPECT_FALSE(view->draggingRightLoop); });
	// Nothing was drawn into the curves.
	EXPECT_EQ(T().events[648], 0);
}

TEST_F(TrackViewTest, PressWhereTheHandlesOverlapDragsTheLeftPoint)
{
	Locked([&] {
		T().loop.Set(300, 310);
		view->UpdateRects();
	});
	Press(BPoint(405, 48));
	Locked([&] { EXPECT_TRUE(view->draggingLeftLoop); });
	Move(BPoint(351, 48));
	Release(BPoint(351, 48));
	Locked([&] { ExpectLoop(view, T(), {250, 310}); });
}

}  // namespace
}  // namespace tvtest
