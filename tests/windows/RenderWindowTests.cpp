// The progress window of a render: progress moves its bar and says how far, a message with
// values no render gives changes nothing, and closing it asks the application to cancel while
// the window stays for the render's end.
#include <AppDefs.h>
#include <StatusBar.h>

#include <cmath>
#include <string>

#include "KlapoMessages.h"
#include "RenderWindow.h"
#include "WindowsFixture.h"

namespace wintest {
namespace {

class RenderWindowTest : public WindowsTest {
protected:
	void TearDown() override
	{
		if (window != nullptr && window->Lock())
			window->Quit();
		WindowsTest::TearDown();
	}

	void Progress(double done, double total, bool withTotal = true)
	{
		BMessage progress(MSG_RENDER_PROGRESS);
		progress.AddDouble("done", done);
		if (withTotal)
			progress.AddDouble("total", total);
		Post(window, &progress);
	}

	struct Shown {
		float value;
		float max;
		std::string text;
		std::string trailing;
	};
	Shown Bar()
	{
		Shown shown{};
		Locked(window, [&] {
			BStatusBar* bar = window->Bar();
			shown = {bar->CurrentValue(), bar->MaxValue(), bar->Text(), bar->TrailingText()};
		});
		return shown;
	}

	RenderWindow* window = nullptr;
};

TEST_F(RenderWindowTest, ShowsProgressAndAsksToCancelWhenClosed)
{
	window = new RenderWindow(BPoint(60, 60), "take.wav");
	window->Show();
	Idle(window);

	Progress(30, 120);
	Shown shown = Bar();
	EXPECT_EQ(shown.value, 30);
	EXPECT_EQ(shown.max, 120);
	EXPECT_EQ(shown.text, "30.0 s of 120.0 s");
	EXPECT_EQ(shown.trailing, "25");

	// Beyond the end (the tail rings out past the estimate): full, never more.
	Progress(130, 120);
	EXPECT_EQ(Bar().value, 120);
	EXPECT_EQ(Bar().text, "120.0 s of 120.0 s");
	Progress(60, 120);
	struct Bad {
		double done;
		double total;
	};
	for (const Bad& bad : {Bad{1, 0}, Bad{-1, 120}, Bad{NAN, 120}, Bad{1, INFINITY}})
		Progress(bad.done, bad.total);
	Progress(10, 0, false);
	EXPECT_EQ(Bar().value, 60);
	EXPECT_EQ(Bar().text, "60.0 s of 120.0 s");

	app->Forget();
	ASSERT_EQ(window->PostMessage(B_QUIT_REQUESTED), B_OK);
	EXPECT_TRUE(AppReceived(MSG_RENDER_CANCEL));
	Idle(window);
	EXPECT_FALSE(Hidden(window));
}

}  // namespace
}  // namespace wintest
