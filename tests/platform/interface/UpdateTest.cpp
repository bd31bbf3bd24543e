// The update mechanism: Invalidate -> erase to the view colour -> Draw, parents first.
#include "InterfaceFixture.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using headless::Image;

TEST_F(InterfaceTest, InvalidateErasesToTheViewColourThenDraws)
{
	int drawsBefore = 0;
	Draw([&](BView* v) {
		drawsBefore = view->draws;
		v->SetHighColor(kRed);
		v->FillRect(v->Bounds());
		v->Invalidate();
	});
	// No other message is needed: the window's own loop runs the update.
	ASSERT_TRUE(testsupport::WaitFor([&] {
		bool drawn = false;
		testsupport::WithLock(window, [&] { drawn = view->draws > drawsBefore; });
		return drawn;
	}));
	ASSERT_EQ(headless::WaitIdle(window), B_OK);
	EXPECT_TRUE(Matches(Black(), "erase-to-view-colour"));
}

TEST_F(InterfaceTest, InvalidatingARectangleErasesAndDrawsOnlyThatArea)
{
	BRect update;
	Draw([&](BView* v) {
		v->SetHighColor(kRed);
		v->FillRect(v->Bounds());
		view->onDraw = [&](BRect r) {
			update = r;
			view->SetHighColor(kGreen);
			view->FillRect(view->Bounds());  // clipped to the update area
		};
		v->Invalidate(BRect(5, 6, 9, 8));
	});
	ASSERT_EQ(headless::WaitIdle(window), B_OK);
	EXPECT_EQ(update, BRect(5, 6, 9, 8));
	Image expected = testsupport::SolidImage(kWidth, kHeight, kRed);
	for (int32 y = 6; y <= 8; y++)
		for (int32 x = 5; x <= 9; x++)
			expected.Set(x, y, kGreen);
	EXPECT_TRUE(Matches(expected, "partial-update"));
}

TEST_F(InterfaceTest, ATransparentViewIsNotErased)
{
	Draw([&](BView* v) {
		v->SetViewColor(B_TRANSPARENT_COLOR);
		v->SetHighColor(kRed);
		v->FillRect(v->Bounds());
		v->Invalidate();
	});
	ASSERT_EQ(headless::WaitIdle(window), B_OK);
	int draws = 0;
	testsupport::WithLock(window, [&] { draws = view->draws; });
	EXPECT_GE(draws, 2);
	EXPECT_TRUE(Matches(testsupport::SolidImage(kWidth, kHeight, kRed), "transparent"));
}

TEST_F(InterfaceTest, ParentsEraseAndDrawBeforeTheirChildren)
{
	std::vector<std::string> order;
	ScriptView* child = nullptr;
	Draw([&](BView* v) {
		child = new ScriptView(BRect(10, 10, 19, 19), "child");
		child->SetViewColor(kGreen);
		child->onDraw = [&](BRect) { order.push_back("child"); };
		view->onDraw = [&](BRect) {
			order.push_back("parent");
			view->SetHighColor(kBlue);
			view->FillRect(view->Bounds());  // covered by the child's erase afterwards
		};
		v->AddChild(child);
		order.clear();
		v->Invalidate();
	});
	ASSERT_EQ(headless::WaitIdle(window), B_OK);
	ASSERT_EQ(order, (std::vector<std::string>{"parent", "child"}));
	Image expected = testsupport::SolidImage(kWidth, kHeight, kBlue);
	for (int32 y = 10; y <= 19; y++)
		for (int32 x = 10; x <= 19; x++)
			expected.Set(x, y, kGreen);
	EXPECT_TRUE(Matches(expected, "parents-first"));
}

TEST_F(InterfaceTest, ResizingTheWindowMovesViewsByTheirResizingModes)
{
	BView* fixed = nullptr;
	BView* right = nullptr;
	Draw([&](BView* v) {
		fixed = new BView(BRect(0, 0, 9, 9), "fixed", B_FOLLOW_NONE, 0);
		right = new BView(BRect(30, 0, 39, 9), "right", B_FOLLOW_RIGHT | B_FOLLOW_TOP, 0);
		BView* strip = new BView(BRect(0, 20, 39, 29), "strip", 2, 0);  // odd mode: stays put
		v->AddChild(fixed);
		v->AddChild(right);
		v->AddChild(strip);
		window->ResizeTo(59, 49);
		EXPECT_EQ(window->PixelWidth(), 60);
		EXPECT_EQ(window->PixelHeight(), 50);
		EXPECT_EQ(v->Frame(), BRect(0, 0, 59, 49));  // B_FOLLOW_ALL_SIDES
		EXPECT_EQ(fixed->Frame(), BRect(0, 0, 9, 9));
		EXPECT_EQ(right->Frame(), BRect(50, 0, 59, 9));
		EXPECT_EQ(strip->Frame(), BRect(0, 20, 39, 29));
		EXPECT_EQ(window->Bounds(), BRect(0, 0, 59, 49));
		EXPECT_EQ(window->Frame(), BRect(100, 100, 159, 149));
	});
	ASSERT_EQ(headless::WaitIdle(window), B_OK);
	// The grown area belongs to the canvas and is erased to its colour.
	EXPECT_TRUE(testsupport::RectHasColor(window, BRect(40, 30, 59, 49), kBlack, "grown"));
}

// A window whose bounded queue is full (a burst of input on a slow machine) still answers a wait
// for idle: the marker goes in once the window has made room, instead of failing at once.
TEST_F(InterfaceTest, WaitIdleWaitsForRoomInAFullQueue)
{
	ASSERT_EQ(headless::WaitIdle(window), B_OK);
	ASSERT_TRUE(window->Lock());  // the window handles nothing while it is held
	while (window->PostMessage(four_char_code("fill")) == B_OK) {
	}
	constexpr status_t kPending = 1;
	std::atomic<status_t> result{kPending};
	std::thread waiter([&] { result = headless::WaitIdle(window); });
	// Gives a wait that gives up at once the time to do so; one that waits is never in a hurry.
	testsupport::WaitFor([&] { return result.load() != kPending; }, 100000);
	window->Unlock();
	waiter.join();
	EXPECT_EQ(result.load(), B_OK);
}
