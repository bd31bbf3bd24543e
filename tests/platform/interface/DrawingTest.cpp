// Pixel rules of the drawing primitives: exact coverage, modes, clipping.
#include "InterfaceFixture.h"

#include <limits>
#include <set>

using headless::Image;

namespace {

// All four sides are inclusive, as in BRect: 3, 2, 3, 12 sets one column of 11 pixels. A side
// range that runs backwards sets nothing.
void FillExpected(Image* image, int32 l, int32 t, int32 r, int32 b, rgb_color c)
{
	for (int32 y = t; y <= b; y++)
		for (int32 x = l; x <= r; x++)
			image->Set(x, y, c);
}

}  // namespace

TEST_F(InterfaceTest, StrokeLineFromAPointToItselfSetsExactlyOnePixel)
{
	Draw([](BView* v) {
		v->SetHighColor(kRed);
		v->StrokeLine(BPoint(7, 9), BPoint(7, 9));
	});
	// The comparison takes in the whole window, so a second pixel beside the dot would fail as
	// well as a missing one.
	Image expected = Black();
	expected.Set(7, 9, kRed);
	EXPECT_TRUE(Matches(expected, "line-dot"));
}

TEST_F(InterfaceTest, StrokeLineCoversBothEndsAndLeavesThePenThere)
{
	BPoint pen;
	Draw([&](BView* v) {
		v->SetHighColor(kRed);
		v->StrokeLine(BPoint(3, 2), BPoint(3, 12));  // vertical
		v->StrokeLine(BPoint(5, 20), BPoint(15, 20)); // horizontal
		v->MovePenTo(BPoint(20, 1));
		v->StrokeLine(BPoint(24, 5));                 // diagonal from the pen
		pen = v->PenLocation();
	});
	Image expected = Black();
	FillExpected(&expected, 3, 2, 3, 12, kRed);
	FillExpected(&expected, 5, 20, 15, 20, kRed);
	// Five pixels from (20, 1) to (24, 5), one step right and one down each time; both ends count.
	for (int32 i = 0; i <= 4; i++)
		expected.Set(20 + i, 1 + i, kRed);
	EXPECT_TRUE(Matches(expected, "lines"));
	EXPECT_EQ(pen, BPoint(24, 5));
}

TEST_F(InterfaceTest, RectanglesIncludeBothEdges)
{
	struct Case {
		BRect rect;
		bool fill;
	};
	const Case cases[] = {
		{BRect(2, 3, 12, 8), false},
		{BRect(2, 3, 12, 8), true},
		{BRect(5, 5, 5, 5), false},    // one pixel
		{BRect(5, 5, 9, 5), false},    // one row
		{BRect(0, 0, 39, 29), false},  // the whole view: edges on the window's last pixels
	};
	for (const Case& c : cases) {
		Draw([&](BView* v) {
			v->SetHighColor(kBlack);
			// The canvas keeps what the case before drew, so each case starts by painting it black
			// again.
			v->FillRect(v->Bounds());
			v->SetHighColor(kGreen);
			if (c.fill)
				v->FillRect(c.rect);
			else
				v->StrokeRect(c.rect);
		});
		Image expected = Black();
		int32 l = (int32)c.rect.left, t = (int32)c.rect.top;
		int32 r = (int32)c.rect.right, b = (int32)c.rect.bottom;
		FillExpected(&expected, l, t, r, b, kGreen);
		// An outline is the full rectangle with its inside set back to black: for (2, 3, 12, 8)
		// the inside is x 3..11 and y 4..7. A side shorter than three pixels leaves no inside, so
		// (5, 5, 9, 5) stays one green row.
		if (!c.fill && r - l >= 2 && b - t >= 2)
			FillExpected(&expected, l + 1, t + 1, r - 1, b - 1, kBlack);
		EXPECT_TRUE(Matches(expected, c.fill ? "fill-rect" : "stroke-rect"))
			<< "rect " << l << "," << t << "," << r << "," << b;
	}
}

TEST_F(InterfaceTest, AddModeAddsComponentsAndCapsAt255)
{
	Draw([](BView* v) {
		v->SetHighColor(0, 0, 200);
		v->FillRect(BRect(0, 0, 9, 9));
		v->SetHighColor(100, 100, 100);
		v->FillRect(BRect(10, 0, 19, 9));
		v->SetDrawingMode(B_OP_ADD);
		v->SetHighColor(kRed);
		v->FillRect(BRect(0, 0, 19, 9));
		v->StrokeLine(BPoint(15, 0), BPoint(15, 9));  // a second pass saturates red
		v->SetDrawingMode(B_OP_COPY);
	});
	Image expected = Black();
	// Red 255 is added to each box: (0, 0, 200) becomes (255, 0, 200), while 100 + 255 = 355 in
	// the second box is capped at 255 and its green and blue stay 100.
	FillExpected(&expected, 0, 0, 9, 9, make_color(255, 0, 200));
	FillExpected(&expected, 10, 0, 19, 9, make_color(255, 100, 100));
	EXPECT_TRUE(Matches(expected, "op-add"));
}

TEST_F(InterfaceTest, OverModeLeavesLowColourBitsOfAPatternAlone)
{
	Draw([](BView* v) {
		v->SetHighColor(kRed);
		v->SetLowColor(kBlue);
		v->FillRect(BRect(0, 0, 7, 0), B_MIXED_COLORS);  // copy: low bits paint blue
		v->SetDrawingMode(B_OP_OVER);
		v->FillRect(BRect(0, 1, 7, 1), B_MIXED_COLORS);  // over: low bits stay black
	});
	Image expected = Black();
	// The pattern alternates by pixel and shifts by one on the next row: high bits fall on even x
	// in row 0 and on odd x in row 1. The other pixels are blue in row 0 and keep the black ground
	// in row 1.
	for (int32 x = 0; x < 8; x++) {
		expected.Set(x, 0, x % 2 == 0 ? kRed : kBlue);
		expected.Set(x, 1, x % 2 == 1 ? kRed : kBlack);
	}
	EXPECT_TRUE(Matches(expected, "op-over"));
}

TEST_F(InterfaceTest, DrawingStaysInsideTheViewAndItsAncestors)
{
	// A child sticking out of its parent: its drawing is cut at the parent's edges too.
	BView* parent = nullptr;
	BView* child = nullptr;
	Draw([&](BView* canvas) {
		parent = new BView(BRect(10, 10, 19, 19), "parent", B_FOLLOW_NONE, 0);
		parent->SetViewColor(B_TRANSPARENT_COLOR);
		child = new BView(BRect(5, -3, 30, 4), "child", B_FOLLOW_NONE, 0);
		child->SetViewColor(B_TRANSPARENT_COLOR);
		canvas->AddChild(parent);
		parent->AddChild(child);
	});
	// Lets updates caused by the new views finish first; a repaint of the canvas after the drawing
	// below could wipe out the red.
	ASSERT_EQ(headless::WaitIdle(window), B_OK);
	Draw([&](BView*) {
		child->SetHighColor(kRed);
		// With the low colour also red, the blended edges of the text come out red too, and the
		// expected picture stays one solid block.
		child->SetLowColor(kRed);
		child->FillRect(BRect(-100, -100, 100, 100));
		child->StrokeLine(BPoint(-50, 2), BPoint(50, 2));
		child->StrokeLine(BPoint(2, -50), BPoint(2, 50));
		child->StrokeEllipse(BRect(-20, -20, 20, 20));
		child->DrawString("clipped", BPoint(-5, 4));
	});
	// The child covers window x 15..40 and y 7..14; the parent 10..19 both ways.
	Image expected = Black();
	// The overlap of the two is x 15..19 and y 10..14, 5 by 5 pixels. The FillRect alone covers
	// it; the lines, ellipse and text could only show by leaking outside.
	FillExpected(&expected, 15, 10, 19, 14, kRed);
	EXPECT_TRUE(Matches(expected, "clip"));
}

TEST_F(InterfaceTest, EllipsesFitTheirRectangleWithoutAntiAliasing)
{
	// The sides add up to 40 across and 30 down, so (40 - x, y) and (x, 30 - y) are the mirror
	// images of (x, y), and the centre is (20, 15).
	const BRect rect(2, 2, 38, 28);
	Draw([&](BView* v) {
		v->SetHighColor(kGreen);
		v->StrokeEllipse(rect);
	});
	Image image;
	ASSERT_EQ(headless::ReadPixels(window, window->Bounds(), &image), B_OK);
	int32 green = 0;
	for (int32 y = 0; y < image.height; y++) {
		for (int32 x = 0; x < image.width; x++) {
			rgb_color c = image.At(x, y);
			bool isGreen = testsupport::SameColor(c, kGreen);
			ASSERT_TRUE(isGreen || testsupport::SameColor(c, kBlack))
				<< "blended pixel at " << x << "," << y;
			if (!isGreen)
				continue;
			green++;
			EXPECT_TRUE(rect.Contains(BPoint(x, y))) << x << "," << y;
			// Symmetric about both axes of the rectangle.
			EXPECT_TRUE(testsupport::SameColor(image.At(40 - x, y), kGreen)) << x << "," << y;
			EXPECT_TRUE(testsupport::SameColor(image.At(x, 30 - y), kGreen)) << x << "," << y;
		}
	}
	// Touches all four sides, hollow in the middle.
	for (BPoint p : {BPoint(20, 2), BPoint(20, 28), BPoint(2, 15), BPoint(38, 15)})
		EXPECT_TRUE(testsupport::SameColor(image.At(p.x, p.y), kGreen)) << p.x << "," << p.y;
	EXPECT_TRUE(testsupport::SameColor(image.At(20, 15), kBlack));
	// The rectangle is 37 by 27 pixels. An outline one pixel thick stays within about 2 * (37 +
	// 27) = 128, while a filled ellipse would have some 785.
	EXPECT_LT(green, 150);

	// Filled: every pixel of the outline and everything inside it.
	Draw([&](BView* v) { v->FillEllipse(rect); });
	Image filled;
	ASSERT_EQ(headless::ReadPixels(window, window->Bounds(), &filled), B_OK);
	for (int32 y = 0; y < image.height; y++) {
		// The outermost green columns of the outline in this row; the fill must cover exactly the
		// span between them, both included. In a row the outline does not reach, first stays -1
		// and no pixel may be green.
		int32 first = -1, last = -1;
		for (int32 x = 0; x < image.width; x++) {
			if (testsupport::SameColor(image.At(x, y), kGreen)) {
				if (first < 0)
					first = x;
				last = x;
			}
		}
		for (int32 x = 0; x < image.width; x++) {
			bool inside = first >= 0 && x >= first && x <= last;
			EXPECT_EQ(testsupport::SameColor(filled.At(x, y), kGreen), inside) << x << "," << y;
		}
	}
}

TEST_F(InterfaceTest, AbsurdCoordinatesDrawOnlyWhatIsVisibleAndReturnAtOnce)
{
	const float nan = std::numeric_limits<float>::quiet_NaN();
	const float huge = 3e9f;
	bigtime_t start = system_time();
	Draw([&](BView* v) {
		v->SetHighColor(kRed);
		// NaN has no place on the view. These calls come before a fill that covers everything, so
		// what counts here is that they return.
		v->StrokeLine(BPoint(nan, 5), BPoint(10, nan));
		v->StrokeRect(BRect(nan, nan, nan, nan));
		v->FillEllipse(BRect(-huge, -huge, huge, huge));  // covers the whole view
		v->SetHighColor(kGreen);
		v->StrokeEllipse(BRect(-huge, 2, huge, 2e9f));
		v->StrokeLine(BPoint(-huge, -huge), BPoint(huge, huge));  // through the diagonal
		v->DrawString("far", BPoint(huge, -huge));
	});
	// system_time counts microseconds: the limit is two seconds for all the calls together, which
	// a loop over billions of pixels would exceed.
	EXPECT_LT(system_time() - start, 2000000);
	Image image;
	ASSERT_EQ(headless::ReadPixels(window, window->Bounds(), &image), B_OK);
	// The diagonal crosses the view through (0, 0) and (29, 29).
	for (int32 i = 0; i < 30; i++)
		EXPECT_TRUE(testsupport::SameColor(image.At(i, i), kGreen)) << i;
	// This pixel is off the diagonal and below the top of the stroked ellipse, which passes near y
	// 2, so it still shows the red fill.
	EXPECT_TRUE(testsupport::SameColor(image.At(39, 5), kRed));
}

TEST(WindowLimits, AWindowTooLargeForMemoryIsCutDown)
{
	// A BWindow needs an application object, so this one is made first and outlives the window.
	testsupport::TestApp app;
	BWindow* window = new BWindow(BRect(0, 0, 1e9f, 200), "huge", B_TITLED_WINDOW, 0);
	ASSERT_TRUE(window->Lock());
	EXPECT_EQ(window->PixelWidth(), 8192);
	// Width() is the distance between the first and last pixel, one less than the count: 8192
	// columns give 8191. The height of 200 needs no cut and gives 201 rows.
	EXPECT_EQ(window->Bounds().Width(), 8191);
	EXPECT_EQ(window->PixelHeight(), 201);
	// Quit must be called with the lock held and deletes the window, so no Unlock follows.
	window->Quit();
}

// Drawing reads and writes the window's pixels: a call without the window's lock is a fault
// the checked builds (Debug, sanitizers, KLAPO_CHECKS) stop at once.
TEST_F(InterfaceTest, DrawingWithoutTheWindowLockStopsACheckedBuild)
{
#if KLAPO_CHECKS
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	EXPECT_DEATH(view->FillRect(BRect(1, 1, 4, 4)), "holds the looper's lock");
#else
	GTEST_SKIP() << "the checks are compiled out of this build (KLAPO_CHECKS off)";
#endif
}

// Only a window's own thread draws into it while it runs: the application's thread (or any
// other looper's) posts what it wants drawn. A thread that runs no looper, like this test's,
// may draw with the lock held.
TEST_F(InterfaceTest, AnotherLoopersThreadDrawingIntoTheWindowStopsACheckedBuild)
{
	const BRect square(1, 1, 4, 4);
	ASSERT_TRUE(testsupport::RunOnLooper(window, [&] { view->FillRect(square); }));
	Draw([&](BView* canvas) { canvas->FillRect(square); });
#if KLAPO_CHECKS
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	EXPECT_DEATH(testsupport::RunOnLooper(be_app, [&] {
		testsupport::WithLock(window, [&] { view->FillRect(square); });
	}), "no other looper's thread draws into a running window");
#endif
}
