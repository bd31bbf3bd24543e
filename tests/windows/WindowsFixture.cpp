#include "WindowsFixture.h"

#include <Messenger.h>
#include <OS.h>
#include <Slider.h>
#include <View.h>
#include <Window.h>

#include <cstdlib>
#include <filesystem>

#include "KlapoMessages.h"
#include "display/headless/HeadlessDisplay.h"

namespace wintest {

void RecordingKlapo::MessageReceived(BMessage* message)
{
	std::lock_guard<std::mutex> hold(fLock);
	fCodes.push_back(message->what);
	int64 period;
	if (message->what == MSG_PULSE_SPEED && message->FindInt64("period", &period) == B_OK)
		fPeriods.push_back(period);
}

bool RecordingKlapo::QuitRequested()
{
	std::lock_guard<std::mutex> hold(fLock);
	fQuitRequests++;
	return false;
}

std::vector<uint32> RecordingKlapo::Codes()
{
	std::lock_guard<std::mutex> hold(fLock);
	return fCodes;
}

int32 RecordingKlapo::QuitRequests()
{
	std::lock_guard<std::mutex> hold(fLock);
	return fQuitRequests;
}

void RecordingKlapo::Forget()
{
	std::lock_guard<std::mutex> hold(fLock);
	fCodes.clear();
	fPeriods.clear();
}

std::vector<int64> RecordingKlapo::Periods()
{
	std::lock_guard<std::mutex> hold(fLock);
	return fPeriods;
}

void WindowsTest::SetUp()
{
	// The application object writes its settings file when it goes; keep that out of $HOME.
	char pattern[] = "/tmp/klapo-windows-XXXXXX";
	ASSERT_NE(mkdtemp(pattern), nullptr);
	configDir = pattern;
	setenv("XDG_CONFIG_HOME", configDir.c_str(), 1);
	setenv("XDG_STATE_HOME", configDir.c_str(), 1);  // the autosave too
	// Headless display and offline audio also when the binary is started by hand.
	setenv("KLAPO_DISPLAY", "headless", 0);
	setenv("KLAPO_AUDIO", "offline", 0);

	app = new RecordingKlapo();
	for (Track& track : app->song.tracks)
		track.SetDefaults();
	// Only the looper: the display's main-thread loop is not needed on the headless back end.
	ASSERT_GE(app->BLooper::Run(), 0);

	mainWindow = new KlapoWindow(BRect(50, 100, 802, 550), app->song, *app);
	app->mainWindow = mainWindow;
	app->mainWindowMessenger = BMessenger(mainWindow);
	optionWindow = new OptionWindow(BRect(5, 100, 205, 300), app->song, *app);
	app->optionWindow = optionWindow;
	app->optionWindowMessenger = BMessenger(optionWindow);
	optionWindow->SetWhich(0);
	ASSERT_TRUE(testsupport::ShowAndWait(optionWindow));
	ASSERT_TRUE(testsupport::ShowAndWait(mainWindow));
}

void WindowsTest::TearDown()
{
	app->mainWindow = nullptr;
	app->optionWindow = nullptr;
	app->mainWindowMessenger = BMessenger();
	app->optionWindowMessenger = BMessenger();
	for (BWindow* window : {(BWindow*)mainWindow, (BWindow*)optionWindow}) {
		if (window != nullptr && BLooper::IsAlive(window))
			testsupport::QuitWindow(window);
	}
	thread_id loop = app->Thread();
	app->Quit();
	status_t ignored;
	wait_for_thread(loop, &ignored);
	delete app;
	std::error_code error;
	std::filesystem::remove_all(configDir, error);
}

void WindowsTest::Locked(BWindow* window, const std::function<void()>& fn)
{
	ASSERT_TRUE(testsupport::WithLock(window, fn));
}

void WindowsTest::Idle(BWindow* window)
{
	ASSERT_EQ(headless::WaitIdle(window), B_OK);
}

void WindowsTest::Settle(BWindow* window, int32 hops)
{
	for (int32 i = 0; i < hops; i++)
		Idle(window);
}

void WindowsTest::Post(BWindow* window, BMessage* message)
{
	ASSERT_EQ(window->PostMessage(message), B_OK);
	Idle(window);
}

BView* WindowsTest::MainView(const char* name)
{
	BView* view = nullptr;
	Locked(mainWindow, [&] { view = mainWindow->FindView(name); });
	return view;
}

BSlider* WindowsTest::OptionSlider(const char* name)
{
	BView* view = nullptr;
	Locked(optionWindow, [&] { view = optionWindow->FindView(name); });
	return dynamic_cast<BSlider*>(view);
}

BRect WindowsTest::FrameInWindow(BView* view)
{
	BRect frame;
	Locked(view->Window(), [&] { frame = view->ConvertToWindow(view->Bounds()); });
	return frame;
}

bool WindowsTest::Hidden(BWindow* window)
{
	bool hidden = false;
	Locked(window, [&] { hidden = window->IsHidden(); });
	return hidden;
}

float WindowsTest::Position(BSlider* slider)
{
	float position = -1;
	Locked(slider->Window(), [&] { position = slider->Position(); });
	return position;
}

int32 WindowsTest::CountTextPixels(BWindow* window, BRect rect)
{
	headless::Image image;
	EXPECT_EQ(headless::ReadPixels(window, rect, &image), B_OK);
	int32 count = 0;
	for (const rgb_color& c : image.pixels) {
		if (c.red == c.green && c.green == c.blue && c.red > 0 && c.red <= 200)
			count++;
	}
	return count;
}

bool WindowsTest::AppReceived(uint32 code)
{
	return testsupport::WaitFor([&] {
		for (uint32 c : app->Codes())
			if (c == code)
				return true;
		return false;
	});
}

}  // namespace wintest
