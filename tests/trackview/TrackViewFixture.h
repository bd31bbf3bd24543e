// A real track view in a real headless window over a song of its own (every track at its
// defaults) and a host that stands in for the application. View 0 edits track 0 at the top of
// the window; view 1 edits track 1 further down, out of the way of view 0's zoomed height.
#pragma once

#include <GraphicsDefs.h>
#include <Message.h>
#include <Rect.h>
#include <Window.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "KlapoDataView.h"
#include "KlapoHost.h"
#include "Song.h"
#include "TestSupport.h"

namespace tvtest {

// The colours the view is expected to draw, written out here on purpose rather than shared.
constexpr rgb_color kBlack = {0, 0, 0, 0};
constexpr rgb_color kGrey = {200, 200, 200, 0};
constexpr rgb_color kYellow = {255, 255, 0, 0};
constexpr rgb_color kGreenCyan = {0, 255, 150, 0};
constexpr rgb_color kPurple = {150, 0, 150, 0};
constexpr rgb_color kDarkBlue = {0, 0, 200, 0};
constexpr rgb_color kBlue = {0, 0, 255, 0};
constexpr rgb_color kRed = {255, 0, 0, 0};
constexpr rgb_color kLightGreen = {100, 255, 100, 0};

// Records the messages the window itself handles, such as the zoom request.
class RecordingWindow : public BWindow {
public:
	RecordingWindow(BRect frame);
	void MessageReceived(BMessage* message) override;
	// Test thread.
	std::vector<BMessage> Received();

private:
	std::mutex fLock;
	std::vector<BMessage> fReceived;
};

// The application as the views see it: the active track, and the commands posted to it.
class RecordingHost final : public KlapoHost {
public:
	int16 GetActiveSound() override { return fActive; }
	void SetActiveSound(int16 which) override;
	void StoreWindowRect(int32, BRect) override {}
	bool MayCloseMainWindow() override { return true; }
	void ReopenOptionWindow() override {}
	status_t PostCommand(BMessage* message) override;
	using KlapoHost::PostCommand;
	// Test thread.
	std::vector<uint32> Commands();

private:
	std::atomic<int16> fActive{0};
	std::mutex fLock;
	std::vector<uint32> fCommands;
};

class TrackViewTest : public ::testing::Test {
protected:
	void SetUp() override;
	void TearDown() override;

	// Runs fn on the test thread with the window locked.
	void Locked(const std::function<void()>& fn);
	// Redraws the whole of view 0 right now (with the window locked).
	void Redraw();

	// Input through the window, as the display would deliver it, in view 0's coordinates.
	// Each waits until the window has handled it.
	void Press(BPoint where, uint32 modifiers = 0);
	void Move(BPoint where);
	void Release(BPoint where);
	void Key(const char* bytes, uint32 modifiers = 0);
	void Send(uint32 what, KlapoDataView* target = nullptr);
	void Send(BMessage* message, KlapoDataView* target = nullptr);

	// Pixels of view 0: one whole column x (rows 0 to the view's bottom), or an area.
	headless::Image Column(int32 x);
	headless::Image Area(BRect rect);
	// The column an untouched step shows: blue frame rows at the top and bottom, black, and
	// the purple frequency dot over the other two at the middle row.
	headless::Image DefaultColumn(bool zoomed = false);
	// text drawn in the view's font at a baseline origin over black, as a view-sized image.
	headless::Image RenderedText(const char* text, BPoint origin, rgb_color color);

	Track& T(int32 index = 0) { return song->tracks[index]; }

	std::unique_ptr<Song> song = std::make_unique<Song>();
	RecordingHost host;
	RecordingWindow* window = nullptr;
	KlapoDataView* view = nullptr;
	KlapoDataView* second = nullptr;
};

}  // namespace tvtest
