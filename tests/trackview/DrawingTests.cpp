// What the view paints: columns, dots, hit bars, loop markers, the name, the control column and
// the playhead line. Every check compares whole columns or areas.
#include "KlapoMessages.h"
#include "TrackViewFixture.h"

namespace tvtest {
namespace {

using headless::Image;
using testsupport::ImageMatches;
using testsupport::SolidImage;

Image Crop(const Image& image, BRect r)
{
	Image out = SolidImage((int32)(r.right - r.left) + 1, (int32)(r.bottom - r.top) + 1, kBlack);
	for (int32 y = 0; y < out.height; y++)
		for (int32 x = 0; x < out.width; x++)
			out.Set(x, y, image.At((int32)r.left + x, (int32)r.top + y));
	return out;
}

rgb_color Added(rgb_color below, rgb_color added)
{
	auto sum = [](int a, int b) { return (uint8)(a + b > 255 ? 255 : a + b); };
	return {sum(below.red, added.red), sum(below.green, added.green), sum(below.blue, added.blue), 0};
}

struct DotCase {
	bool zoomed;
	float pan, gain, freq;
	uint8 hit;
	int32 panY, gainY, freqY;
};

TEST_F(TrackViewTest, ColumnShowsHitBarAndDotsAtTheirMappedRowsAtBothZooms)
{
	const DotCase cases[] = {
		{false, 1, 0.5f, -1, 0, 1, 26, 51},
		{false, -1, 1, 0, 1, 51, 1, 26},
		{false, 0, 0, 1, 1, 26, 51, 1},
		{true, 0.5f, 0.25f, -1, 0, 26, 76, 101},
		{true, 1, 0, -0.5f, 1, 1, 101, 76},
		{true, -1, 0.75f, 0, 0, 101, 26, 51},
	};
	const int32 step = 49;
	for (const DotCase& c : cases) {
		SCOPED_TRACE(testing::Message() << "zoomed " << c.zoomed << " pan " << c.pan << " gain "
										<< c.gain << " freq " << c.freq << " hit " << int(c.hit));
		Locked([&] {
			view->ResizeTo(752, c.zoomed ? 102 : 52);
			view->ChangeZoom(c.zoomed);
			T().pan[step] = c.pan;
			T().gain[step] = c.gain;
			T().freq[step] = c.freq;
			T().hits[step] = c.hit;
			view->Draw(view->Bounds());
		});
		Image expected = DefaultColumn(c.zoomed);
		expected.Set(0, c.zoomed ? 51 : 26, kBlack);
		if (c.hit != 0) {
			for (int32 y = 11; y <= (c.zoomed ? 91 : 41); y++)
				expected.Set(0, y, kDarkBlue);
		}
		// Drawn in this order, so a later dot covers an earlier one.
		expected.Set(0, c.panY, kYellow);
		expected.Set(0, c.gainY, kGreenCyan);
		expected.Set(0, c.freqY, kPurple);
		EXPECT_TRUE(ImageMatches(Column(101 + step), expected, "dot-rows"));
		// The untouched neighbour shows only the middle dot.
		EXPECT_TRUE(ImageMatches(Column(101 + step + 1), DefaultColumn(c.zoomed), "neighbour"));
	}
}

TEST_F(TrackViewTest, LoopLineIsAddedToTheColumnAndGoesWhenThePointMoves)
{
	const int32 step = 200;
	Locked([&] {
		T().loop.Set(step, 400);
		view->UpdateRects();
		T().hits[step] = 1;
		T().pan[step] = 1;      // row 1
		T().gain[step] = 0.5f;  // row 26
		T().freq[step] = -1;    // row 51
		view->Draw(view->Bounds());
	});
	Image plain = DefaultColumn();
	for (int32 y = 11; y <= 41; y++)
		plain.Set(0, y, kDarkBlue);
	plain.Set(0, 1, kYellow);
	plain.Set(0, 26, kGreenCyan);
	plain.Set(0, 51, kPurple);

	Image marked = plain;
	for (int32 y = 1; y <= 51; y++)
		marked.Set(0, y, Added(plain.At(0, y), kRed));
	ASSERT_TRUE(testsupport::SameColor(marked.At(0, 20), {255, 0, 200, 0}));
	EXPECT_TRUE(ImageMatches(Column(101 + step), marked, "loop-line-added"));

	Locked([&] { view->MoveLeftLoopPoint(250.0f); });
	EXPECT_TRUE(ImageMatches(Column(101 + step), plain, "loop-line-gone"));
}

TEST_F(TrackViewTest, NameIsDrawnAtItsOriginInRedWhenActiveAndGreyOtherwise)
{
	const BRect textArea(360, 27, 560, 50);
	Redraw();
	EXPECT_TRUE(ImageMatches(Crop(Area(view->Bounds()), textArea),
		Crop(RenderedText("0: empty", BPoint(375, 41), kRed), textArea), "active-name"));

	Image secondPixels;
	ASSERT_EQ(headless::ReadPixels(second, BRect(0, 0, 752, 52), &secondPixels), B_OK);
	EXPECT_TRUE(ImageMatches(Crop(secondPixels, textArea),
		Crop(RenderedText("1: empty", BPoint(375, 41), kGrey), textArea), "inactive-name"));

	Locked([&] {
		view->ResizeTo(752, 102);
		view->ChangeZoom(true);
		view->Draw(view->Bounds());
	});
	const BRect zoomedArea(360, 77, 560, 100);
	EXPECT_TRUE(ImageMatches(Crop(Area(view->Bounds()), zoomedArea),
		Crop(RenderedText("0: empty", BPoint(375, 91), kRed), zoomedArea), "zoomed-name"));
}

TEST_F(TrackViewTest, NameLooksTheSameAfterManyRedrawsOfItsColumns)
{
	const BRect textArea(360, 27, 560, 50);
	Redraw();
	const Image once = Crop(Area(view->Bounds()), textArea);
	// Twenty playhead sweeps and column-range redraws across the name, then the playhead
	// parked outside it.
	Locked([&] {
		for (int round = 0; round < 20; round++) {
			for (short x = 360; x <= 560; x += 7)
				view->DrawCursor(x);
			view->Draw((short)360, (short)560, false);
		}
		view->DrawCursor(120);
	});
	EXPECT_TRUE(ImageMatches(Crop(Area(view->Bounds()), textArea), once, "name-after-20-redraws"));
}

TEST_F(TrackViewTest, NameIsDrawnAgainOnlyWhenARedrawReachesIt)
{
	const BRect textArea(360, 27, 560, 50);
	Redraw();
	// A blue patch over the name shows whether anything drew the name again.
	Locked([&] {
		view->SetHighColor(kBlue);
		view->FillRect(textArea);
	});
	const Image patch = SolidImage(201, 24, kBlue);
	BMessage range(MSG_DRAW_RANGE);
	range.AddInt16("left", 10);
	range.AddInt16("right", 20);
	Locked([&] {
		view->DrawCursor(200);
		view->DrawCursor(250);
		view->Draw(BPoint(150, 20));
		view->Draw((short)120, (short)130, false);
		view->Draw(&range);
	});
	EXPECT_TRUE(ImageMatches(Crop(Area(view->Bounds()), textArea), patch, "name-left-alone"));

	// One column inside the name brings the whole name back.
	Locked([&] { view->Draw(BPoint(400, 20)); });
	const Image after = Crop(Area(view->Bounds()), textArea);
	int32 red = 0;
	for (const rgb_color& c : after.pixels)
		red += c.red > 0 && c.green == 0 && c.blue == 0;
	EXPECT_GT(red, 40);
}

TEST_F(TrackViewTest, ControlLabelsShowModeAndMuteState)
{
	const BRect eventsInside(2, 2, 99, 15);
	const BRect panInside(2, 18, 32, 32);
	const BRect muteInside(67, 35, 99, 50);
	Redraw();
	Image pixels = Area(view->Bounds());
	EXPECT_TRUE(ImageMatches(Crop(pixels, eventsInside),
		Crop(RenderedText("EVENTS", BPoint(32, 12.833333f), kGrey), eventsInside), "EVENTS"));
	EXPECT_TRUE(ImageMatches(Crop(pixels, panInside),
		Crop(RenderedText("pan", BPoint(8, 29), kYellow), panInside), "pan"));
	EXPECT_TRUE(ImageMatches(Crop(pixels, muteInside),
		Crop(RenderedText("mute", BPoint(71, 46.166664f), kGrey), muteInside), "mute"));

	Key("p");
	Key("m");
	pixels = Area(view->Bounds());
	EXPECT_TRUE(ImageMatches(Crop(pixels, eventsInside),
		Crop(RenderedText("events", BPoint(32, 12.833333f), kGrey), eventsInside), "events"));
	EXPECT_TRUE(ImageMatches(Crop(pixels, panInside),
		Crop(RenderedText("PAN", BPoint(8, 29), kYellow), panInside), "PAN"));
	EXPECT_TRUE(ImageMatches(Crop(pixels, muteInside),
		Crop(RenderedText("MUTE", BPoint(70, 46.166664f), kRed), muteInside), "MUTE"));
}

TEST_F(TrackViewTest, ControlOutlineMarksTheActiveTrack)
{
	Locked([&] {
		view->Draw(view->Bounds());
		second->Draw(second->Bounds());
	});
	EXPECT_TRUE(ImageMatches(Area(BRect(1, 1, 1, 51)), SolidImage(1, 51, kRed), "active"));
	Image other;
	ASSERT_EQ(headless::ReadPixels(second, BRect(1, 1, 1, 51), &other), B_OK);
	EXPECT_TRUE(ImageMatches(other, SolidImage(1, 51, kLightGreen), "inactive"));
}

TEST_F(TrackViewTest, FullRedrawRepaintsTheWholeDataAreaForAnyRectTouchingIt)
{
	Locked([&] {
		T().hits[600] = 1;
		view->Draw(BRect(400, 10, 410, 20));
	});
	Image bar = DefaultColumn();
	for (int32 y = 11; y <= 41; y++)
		bar.Set(0, y, kDarkBlue);
	bar.Set(0, 26, kPurple);
	EXPECT_TRUE(ImageMatches(Column(701), bar, "far-column-redrawn"));

	// A rectangle that touches neither area repaints only the control outline.
	Locked([&] {
		T().hits[600] = 0;
		view->Draw(BRect(0, 0, 0, 0));
	});
	EXPECT_TRUE(ImageMatches(Column(701), bar, "not-redrawn"));
}

TEST_F(TrackViewTest, DrawCursorRestoresTheOldColumnAndLeavesOneRedLine)
{
	Redraw();
	Locked([&] {
		view->DrawCursor(200);
		view->DrawCursor(300);
		view->DrawCursor(300);
	});
	EXPECT_TRUE(ImageMatches(Column(200), DefaultColumn(), "old-cursor-column"));
	Image line = SolidImage(1, 53, kRed);
	line.Set(0, 0, kBlue);
	line.Set(0, 52, kBlue);
	EXPECT_TRUE(ImageMatches(Column(300), line, "cursor-line"));

	const Image data = Area(BRect(101, 1, 750, 51));
	int32 redColumns = 0;
	for (int32 x = 0; x < data.width; x++) {
		bool allRed = true;
		for (int32 y = 0; y < data.height; y++)
			allRed = allRed && testsupport::SameColor(data.At(x, y), kRed);
		redColumns += allRed ? 1 : 0;
	}
	EXPECT_EQ(redColumns, 1);
	Locked([&] { EXPECT_EQ(view->cursorX, 300); });
}

// The playhead redraws a column and the loop markers on every tick. Wherever a tick's column
// or a name drawn again covers a marker, the markers go on top again at the next tick; where
// nothing covered them they stay as they were; and a loop that moved in the store without a
// redraw gets its line at the next tick.
TEST_F(TrackViewTest, PlayheadTicksPutTheLoopMarkersBackOverWhatCoveredThem)
{
	const int32 loopX = 376;  // under the name, which starts at x = 375
	Locked([&] {
		T().loop.Set((int16)(loopX - 101), 400);
		view->UpdateRects();
		for (int32 s = 250; s < 320; s++)
			T().hits[s] = 1;
		view->Draw(view->Bounds());
	});
	const BRect data(101, 1, 750, 51);
	const Image full = Area(data);
	auto addRedToColumn = [&](Image image, int32 x) {
		for (int32 y = 0; y < image.height; y++)
			image.Set(x - 101, y, Added(image.At(x - 101, y), kRed));
		return image;
	};
	int32 nameGlyphsOnTheLine = 0;
	for (int32 y = 0; y < full.height; y++)
		nameGlyphsOnTheLine += full.At(loopX - 101, y).red < 255 ? 1 : 0;
	ASSERT_GT(nameGlyphsOnTheLine, 0) << "the name must cover the loop line for this test";

	struct Case {
		const char* name;
		std::vector<short> ticks;
		std::function<Image()> expected;
	};
	const Case cases[] = {
		// Inside the left handle and the name: each of its redraws ends with the name on
		// top, until a tick away from both puts the markers over it.
		{"through-handle-and-name", {380, 600},
			[&] {
				Image image = full;
				for (int32 y = 0; y < image.height; y++)
					image.Set(600 - 101, y, kRed);
				return image;
			}},
		{"then-away", {650},
			[&] {
				Image image = addRedToColumn(full, loopX);
				for (int32 y = 0; y < image.height; y++)
					image.Set(650 - 101, y, kRed);
				return image;
			}},
		// Nothing covered the markers since: ticks far from them change nothing there.
		{"far-away", {200, 150},
			[&] {
				Image image = addRedToColumn(full, loopX);
				for (int32 y = 0; y < image.height; y++)
					image.Set(150 - 101, y, kRed);
				return image;
			}},
	};
	for (const Case& c : cases) {
		Locked([&] {
			for (short x : c.ticks)
				view->DrawCursor(x);
		});
		EXPECT_TRUE(ImageMatches(Area(data), c.expected(), c.name)) << c.name;
	}

	// The loop moved in the store with no redraw (the view's handles follow it): the next tick
	// adds the line where the loop now starts.
	const Image before = Area(data);
	Locked([&] {
		T().loop.Set(300, 400);
		view->UpdateRects();
		view->DrawCursor(160);
	});
	const Image after = Area(data);
	Image expectedColumn = SolidImage(1, before.height, kBlack);
	Image column = expectedColumn;
	for (int32 y = 0; y < before.height; y++) {
		expectedColumn.Set(0, y, Added(before.At(401 - 101, y), kRed));
		column.Set(0, y, after.At(401 - 101, y));
	}
	EXPECT_TRUE(ImageMatches(column, expectedColumn, "moved-loop-line"));
}

TEST_F(TrackViewTest, DrawRangeMessageReadsOnlyStepsThatExist)
{
	Redraw();
	Locked([&] {
		T().hits[0] = 1;
		T().hits[649] = 1;
		T().hits[30] = 1;
	});
	Image bar = DefaultColumn();
	for (int32 y = 11; y <= 41; y++)
		bar.Set(0, y, kDarkBlue);
	bar.Set(0, 26, kPurple);

	// Missing "right": no column is drawn.
	BMessage halfRange(MSG_DRAW_RANGE);
	halfRange.AddInt16("left", 0);
	Locked([&] { view->Draw(&halfRange); });
	EXPECT_TRUE(ImageMatches(Column(131), DefaultColumn(), "missing-field"));

	BMessage wide(MSG_DRAW_RANGE);
	wide.AddInt16("left", -500);
	wide.AddInt16("right", 30000);
	Locked([&] { view->Draw(&wide); });
	EXPECT_TRUE(ImageMatches(Column(131), bar, "inside-range"));
	EXPECT_TRUE(ImageMatches(Column(750), [&] {
		Image c = bar;
		for (int32 y = 1; y <= 51; y++)
			c.Set(0, y, Added(c.At(0, y), kRed));  // the right loop line at step 649
		return c;
	}(), "last-step"));
}

}  // namespace
}  // namespace tvtest
