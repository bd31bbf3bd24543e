// Construction values, the layout rectangles at both heights, zoom, mode and the name text.
#include <cstring>
#include <string>

#include "TrackViewFixture.h"

namespace tvtest {
namespace {

struct LayoutCase {
	bool zoomed;
	BRect dataFrame, dataRect, controlColumn;
	float y1, y2;
	BRect leftHandle, rightHandle;
};

void ExpectRect(const BRect& actual, const BRect& expected, const char* what)
{
	EXPECT_EQ(actual, expected) << what << ": (" << actual.left << ", " << actual.top << ", "
								<< actual.right << ", " << actual.bottom << ")";
}

TEST_F(TrackViewTest, LayoutMatchesTheStandardTableAtBothHeights)
{
	const LayoutCase cases[] = {
		{false, {100, 0, 752, 52}, {101, 1, 751, 51}, {1, 1, 100, 51}, 16.666666f, 33.333332f,
			{101, 46, 111, 51}, {740, 46, 750, 51}},
		{true, {100, 0, 752, 102}, {101, 1, 751, 101}, {1, 1, 100, 101}, 33.333332f, 66.666664f,
			{101, 96, 111, 101}, {740, 96, 750, 101}},
	};
	for (const LayoutCase& c : cases) {
		SCOPED_TRACE(c.zoomed ? "zoomed" : "not zoomed");
		Locked([&] {
			view->ResizeTo(752, c.zoomed ? 102 : 52);
			view->ChangeZoom(c.zoomed);
			EXPECT_EQ(view->zoomed, c.zoomed);
			ExpectRect(view->bounds, BRect(0, 0, 752, c.zoomed ? 102 : 52), "bounds");
			ExpectRect(view->dataFrame, c.dataFrame, "dataFrame");
			ExpectRect(view->dataRect, c.dataRect, "dataRect");
			ExpectRect(view->controlColumn, c.controlColumn, "controlColumn");
			ExpectRect(view->controlFrame, c.controlColumn, "controlFrame");
			const float bottom = c.controlColumn.bottom;
			ExpectRect(view->eventsCell, BRect(1, 1, 100, c.y1), "eventsCell");
			ExpectRect(view->panCell, BRect(1, c.y1, 33, c.y2), "panCell");
			ExpectRect(view->gainCell, BRect(33, c.y1, 66, c.y2), "gainCell");
			ExpectRect(view->freqCell, BRect(66, c.y1, 100, c.y2), "freqCell");
			ExpectRect(view->loadCell, BRect(1, c.y2, 33, bottom), "loadCell");
			ExpectRect(view->clearCell, BRect(33, c.y2, 66, bottom), "clearCell");
			ExpectRect(view->muteCell, BRect(66, c.y2, 100, bottom), "muteCell");
			ExpectRect(view->leftLoopHandle, c.leftHandle, "leftLoopHandle");
			ExpectRect(view->rightLoopHandle, c.rightHandle, "rightLoopHandle");
		});
	}
}

TEST_F(TrackViewTest, LoopHandlesFollowTheTracksLoopPointsWhenLaidOut)
{
	Locked([&] {
		T().loop.Set(300, 310);
		view->UpdateRects();
		// 20 steps or less apart the handles overlap; the layout lets them.
		ExpectRect(view->leftLoopHandle, BRect(401, 46, 411, 51), "leftLoopHandle");
		ExpectRect(view->rightLoopHandle, BRect(401, 46, 411, 51), "rightLoopHandle");
	});
}

TEST_F(TrackViewTest, ConstructionSetsTheFieldTableAndNoRectangleContainsAPoint)
{
	Locked([&] {
		KlapoDataView fresh(BRect(0, 0, 752, 52), "dataView", 5, *song, host);
		EXPECT_EQ(&fresh.song, song.get());
		EXPECT_EQ(&fresh.host, &host);
		EXPECT_EQ(fresh.trackIndex, 5);
		EXPECT_FALSE(fresh.zoomed);
		EXPECT_EQ(fresh.GetMode(), 0);
		EXPECT_FALSE(fresh.drawingCurve || fresh.draggingLeftLoop || fresh.draggingRightLoop);
		EXPECT_EQ(fresh.lastPoint, BPoint(0, 0));
		EXPECT_EQ(fresh.fillStart, 0);
		EXPECT_EQ(fresh.fillEnd, 0);
		EXPECT_STREQ(fresh.nameText, "");
		EXPECT_EQ(fresh.panStep, 0.02f);
		EXPECT_EQ(fresh.gainStep, 0.01f);
		EXPECT_EQ(fresh.freqStep, 0.02f);
		EXPECT_EQ(fresh.skewFactor, 1.01f);
		EXPECT_EQ(fresh.cursorX, 101);
		EXPECT_EQ(fresh.Flags(), 0x30800000u);
		const BRect* rects[] = {&fresh.bounds, &fresh.dataRect, &fresh.dataFrame,
			&fresh.controlColumn, &fresh.controlFrame, &fresh.loadCell, &fresh.eventsCell,
			&fresh.panCell, &fresh.gainCell, &fresh.freqCell, &fresh.muteCell, &fresh.clearCell,
			&fresh.leftLoopHandle, &fresh.rightLoopHandle};
		for (const BRect* r : rects) {
			EXPECT_EQ(*r, BRect(0, 0, -1, -1));
			EXPECT_FALSE(r->Contains(BPoint(0, 0)));
			EXPECT_FALSE(r->Contains(BPoint(-0.5f, -0.5f)));
		}
	});
}

TEST_F(TrackViewTest, SetNameFormatsTheIndexAndCutsTo255Characters)
{
	Locked([&] { EXPECT_STREQ(view->nameText, "0: empty"); });

	const std::string longText(300, 'k');
	Locked([&] {
		KlapoDataView* third = new KlapoDataView(BRect(0, 170, 752, 210), "dataView", 3, *song, host);
		window->AddChild(third);
		third->SetName(longText.c_str());
		const std::string expected = ("3: " + longText).substr(0, 255);
		EXPECT_EQ(std::strlen(third->nameText), 255u);
		EXPECT_EQ(std::string(third->nameText), expected);
	});
}

}  // namespace
}  // namespace tvtest
