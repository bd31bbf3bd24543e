// Windows and views as objects: geometry, the tree, the application's window list, offscreen views.
#include "InterfaceFixture.h"

using headless::Image;

TEST_F(InterfaceTest, TheFramebufferCoversBothEdgesOfTheBounds)
{
	testsupport::WithLock(window, [&] {
		// Edges are inclusive, so a frame from 100 to 139 is 39 wide by subtraction but covers 40
		// pixels.
		EXPECT_EQ(window->Frame(), BRect(100, 100, 139, 129));
		EXPECT_EQ(window->Bounds(), BRect(0, 0, 39, 29));
		EXPECT_EQ(window->PixelWidth(), 40);
		EXPECT_EQ(window->PixelHeight(), 30);
		window->MoveTo(300, 250);
		EXPECT_EQ(window->Frame(), BRect(300, 250, 339, 279));
		window->SetTitle("renamed");
		EXPECT_STREQ(window->Title(), "renamed");
		// The view's origin coincides with the window's, so the result is the moved corner plus
		// the point: 300 + 1, 250 + 2.
		EXPECT_EQ(view->ConvertToScreen(BPoint(1, 2)), BPoint(301, 252));
	});
}

TEST_F(InterfaceTest, TheApplicationListsItsWindows)
{
	bool listed = false;
	for (int32 i = 0; i < be_app->CountWindows(); i++)
		listed = listed || be_app->WindowAt(i) == window;
	EXPECT_TRUE(listed);
}

TEST_F(InterfaceTest, ViewsAreFoundByNameAndPointAndLeaveCleanly)
{
	testsupport::WithLock(window, [&] {
		BView* inner = new BView(BRect(5, 5, 14, 14), "inner", B_FOLLOW_NONE, 0);
		view->AddChild(inner);
		EXPECT_EQ(window->FindView("inner"), inner);
		EXPECT_EQ(window->FindView(BPoint(10, 10)), inner);
		// Outside the child's 5 to 14 square, so the lookup stops at the view around it.
		EXPECT_EQ(window->FindView(BPoint(20, 20)), view);
		EXPECT_EQ(inner->Parent(), view);
		// A view added directly to the window reports no parent.
		EXPECT_EQ(view->Parent(), nullptr);
		EXPECT_EQ(inner->Window(), window);
		// Taking the focus first gives the removal something to clear; otherwise the null focus
		// below would prove nothing.
		inner->MakeFocus(true);
		EXPECT_TRUE(view->RemoveChild(inner));
		EXPECT_EQ(inner->Window(), nullptr);
		EXPECT_EQ(window->CurrentFocus(), nullptr);
		EXPECT_EQ(window->FindView("inner"), nullptr);
		// Once removed, the view belongs to the caller again.
		delete inner;
	});
}

TEST_F(InterfaceTest, AnOffscreenViewDrawsIntoItsOwnBufferUntilCopied)
{
	BView* offscreen = new BView(BRect(0, 0, 9, 4), "offscreen", B_FOLLOW_NONE, B_WILL_DRAW);
	testsupport::WithLock(window, [&] {
		// Nothing paints blue explicitly, yet the untouched buffer pixels are expected to have
		// this colour.
		offscreen->SetViewColor(kBlue);
		ASSERT_EQ(offscreen->SetOffscreenHost(view), B_OK);
		EXPECT_EQ(offscreen->Window(), window);
		offscreen->SetHighColor(kRed);
		offscreen->StrokeLine(BPoint(0, 2), BPoint(9, 2));
		// Only pixel (0, 0) survives the clipping.
		offscreen->FillRect(BRect(-5, -5, 0, 0));  // clipped to the buffer
	});
	EXPECT_TRUE(Matches(Black(), "offscreen-not-on-screen"));

	Image buffer;
	ASSERT_EQ(headless::ReadPixels(offscreen, offscreen->Bounds(), &buffer), B_OK);
	Image expected = testsupport::SolidImage(10, 5, kBlue);
	for (int32 x = 0; x < 10; x++)
		expected.Set(x, 2, kRed);
	expected.Set(0, 0, kRed);
	EXPECT_TRUE(testsupport::ImageMatches(buffer, expected, "offscreen-buffer"));

	Draw([&](BView* v) { v->DrawOffscreenView(offscreen, BPoint(35, 20)); });  // partly outside
	Image window_expected = Black();
	// The window is 40 wide, so from x = 35 only the first five of ten columns land; all five rows
	// fit.
	for (int32 y = 0; y < 5; y++)
		for (int32 x = 0; x < 5; x++)
			window_expected.Set(35 + x, 20 + y, expected.At(x, y));
	EXPECT_TRUE(Matches(window_expected, "offscreen-copied"));
	// Never added as a child, so the test deletes it itself, holding the host window's lock.
	testsupport::WithLock(window, [&] { delete offscreen; });
}
