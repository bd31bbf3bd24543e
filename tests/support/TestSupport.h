// Shared helpers for tests that drive loopers and windows on the headless display.
//
// All functions are called from the test's own thread.
#pragma once

#include <GraphicsDefs.h>
#include <OS.h>
#include <Rect.h>
#include <SupportDefs.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <string>

#include "WaitFor.h"
#include "display/headless/HeadlessDisplay.h"

class BApplication;
class BLooper;
class BView;
class BWindow;

namespace testsupport {

// Runs fn on the looper's own thread, inside its message loop (so with its lock held), and waits
// for it. false on timeout or when the looper is gone. The looper must be running.
bool RunOnLooper(BLooper* looper, const std::function<void()>& fn,
	bigtime_t timeout = kDefaultTimeout);
// Locks the looper from the calling thread, runs fn, unlocks. false when the lock fails.
bool WithLock(BLooper* looper, const std::function<void()>& fn);

// An application object for tests, its loop running on a helper thread (be_app is set).
// Make one per test (or per suite); the destructor quits the loop and deletes it.
class TestApp {
public:
	explicit TestApp(const char* signature = "application/x-vnd.klapo-test");
	~TestApp();
	BApplication* App() const { return fApp; }

private:
	BApplication* fApp;
	thread_id fThread;
	std::thread fRunner;
	std::mutex fDoneLock;
	std::condition_variable fDoneCondition;
	bool fDone = false;
};

// Shows window, waits until it has drawn. The window must not be locked by the caller.
::testing::AssertionResult ShowAndWait(BWindow* window);
// Quits a window from the test thread (it deletes itself).
void QuitWindow(BWindow* window);

// Pixel checks over whole areas (window coordinates). On failure they name the first wrong
// pixels and write <name>-actual.png and <name>-expected.png to ArtifactDir().
::testing::AssertionResult RectHasColor(BWindow* window, BRect rect, rgb_color expected,
	const std::string& name);
::testing::AssertionResult ImageMatches(const headless::Image& actual,
	const headless::Image& expected, const std::string& name);
// Reads rect of window and compares with expected (whose size must equal the rect's).
::testing::AssertionResult RectMatches(BWindow* window, BRect rect,
	const headless::Image& expected, const std::string& name);
// Number of pixels of color in rect (window coordinates).
int32 CountColor(BWindow* window, BRect rect, rgb_color color);

// An image of one colour, for building expected pictures.
headless::Image SolidImage(int32 width, int32 height, rgb_color color);

// $KLAPO_TEST_ARTIFACTS, else /tmp/klapo-test-artifacts, and in it SUITE.TEST for the test
// that runs (created on demand), so that tests running at once never overwrite each other's.
std::string ArtifactDir();

// Colours compare without the alpha byte.
bool SameColor(rgb_color a, rgb_color b);
std::string ColorString(rgb_color c);

}  // namespace testsupport
