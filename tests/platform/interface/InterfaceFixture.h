// A shown window with one black view filling it, on the headless display.
#pragma once

#include <Application.h>
#include <View.h>
#include <Window.h>

#include "TestSupport.h"
#include "display/headless/HeadlessBackend.h"

#include <functional>
#include <memory>

constexpr rgb_color kBlack = {0, 0, 0, 0};
constexpr rgb_color kRed = {255, 0, 0, 0};
constexpr rgb_color kGreen = {0, 255, 0, 0};
constexpr rgb_color kBlue = {0, 0, 255, 0};
constexpr rgb_color kGrey = {200, 200, 200, 0};

// A view whose Draw runs a function the test sets.
class ScriptView : public BView {
public:
	ScriptView(BRect frame, const char* name, uint32 mode = B_FOLLOW_NONE)
		: BView(frame, name, mode, B_WILL_DRAW) {}
	void Draw(BRect update) override
	{
		// Updates are counted even when no function is set. Draw runs in the window's thread with
		// the window locked, so tests should hold that lock to set onDraw or read these fields.
		draws++;
		lastUpdate = update;
		if (onDraw)
			onDraw(update);
	}
	std::function<void(BRect)> onDraw;
	int draws = 0;
	BRect lastUpdate;
};

class InterfaceTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		app = std::make_unique<testsupport::TestApp>();
		// BRect sides are inclusive, hence the - 1: 100..139 is 40 pixels wide and 100..129 is 30
		// high.
		window = new BWindow(BRect(100, 100, 100 + kWidth - 1, 100 + kHeight - 1), "test",
			B_TITLED_WINDOW, B_NOT_RESIZABLE);
		view = new ScriptView(window->Bounds(), "canvas", B_FOLLOW_ALL_SIDES);
		view->SetViewColor(kBlack);
		window->AddChild(view);
		ASSERT_TRUE(testsupport::ShowAndWait(window));
	}
	void TearDown() override
	{
		// The window goes first because it needs the application; it deletes the attached view
		// with it.
		testsupport::QuitWindow(window);
		app.reset();
	}
	// Draws on the canvas under the window lock, as a handler would.
	void Draw(const std::function<void(BView*)>& fn)
	{
		// A failed ASSERT leaves just this method: the test is marked failed but carries on after
		// the call.
		ASSERT_TRUE(testsupport::WithLock(window, [&] { fn(view); }));
	}
	headless::Image Black() const { return testsupport::SolidImage(kWidth, kHeight, kBlack); }
	::testing::AssertionResult Matches(const headless::Image& expected, const char* name)
	{
		// Compares the whole window, so stray pixels outside the expected shape fail too.
		return testsupport::RectMatches(window, window->Bounds(), expected, name);
	}

	static constexpr int32 kWidth = 40;
	static constexpr int32 kHeight = 30;
	std::unique_ptr<testsupport::TestApp> app;
	BWindow* window = nullptr;
	ScriptView* view = nullptr;
};
