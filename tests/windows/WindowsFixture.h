// Both windows of the instrument on the headless display, with an application object whose loop
// runs but which builds nothing itself: the fixture creates the windows as start-up would and
// records every message that reaches the application.
#pragma once

#include <GraphicsDefs.h>
#include <Message.h>
#include <Rect.h>

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "Klapo.h"
#include "KlapoWindow.h"
#include "OptionWindow.h"
#include "TestSupport.h"

class BSlider;
class BView;
class BPictureButton;

namespace wintest {

constexpr rgb_color kBlack = {0, 0, 0, 0};
constexpr rgb_color kGrey = {200, 200, 200, 0};
constexpr rgb_color kRed = {255, 0, 0, 0};
constexpr rgb_color kGreen = {100, 255, 100, 0};

// The application object with start-up and routing replaced by a recorder.
class RecordingKlapo : public Klapo {
public:
	void ReadyToRun() override {}
	void MessageReceived(BMessage* message) override;
	bool QuitRequested() override;

	// Test thread.
	std::vector<uint32> Codes();
	// The "period" of every MSG_PULSE_SPEED, in the order they came.
	std::vector<int64> Periods();
	int32 QuitRequests();
	void Forget();

private:
	std::mutex fLock;
	std::vector<uint32> fCodes;
	std::vector<int64> fPeriods;
	int32 fQuitRequests = 0;
};

class WindowsTest : public ::testing::Test {
protected:
	void SetUp() override;
	void TearDown() override;

	// Runs fn on the test thread with the window locked.
	void Locked(BWindow* window, const std::function<void()>& fn);
	void Idle(BWindow* window);
	// Idle `hops` times: each round lets the window handle the messages its handlers posted to
	// itself during the round before (a shortcut that is routed on to a view takes three).
	void Settle(BWindow* window, int32 hops);
	void Post(BWindow* window, BMessage* message);

	// Views by name, looked up under the window's lock.
	BView* MainView(const char* name);
	BSlider* OptionSlider(const char* name);
	BRect FrameInWindow(BView* view);
	// Read under the window's lock.
	bool Hidden(BWindow* window);
	float Position(BSlider* slider);
	// Pixels of rect (window coordinates) that are a shade of the text grey: anti-aliased text
	// at 10 px rarely reaches the full (200, 200, 200).
	int32 CountTextPixels(BWindow* window, BRect rect);
	// Waits until the application has received a message with this code.
	bool AppReceived(uint32 code);

	Track& T(int32 index) { return app->song.tracks[index]; }

	RecordingKlapo* app = nullptr;
	KlapoWindow* mainWindow = nullptr;
	OptionWindow* optionWindow = nullptr;
	std::string configDir;
};

}  // namespace wintest
