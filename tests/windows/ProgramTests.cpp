// The real program on the headless display: the play button shows the player's state whatever
// started or stopped playback, and closing the main window ends the program.
#include <AppDefs.h>
#include <OS.h>
#include <PictureButton.h>
#include <View.h>

#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "Klapo.h"
#include "KlapoMessages.h"
#include "KlapoPlayer.h"
#include "KlapoWindow.h"
#include "OptionWindow.h"
#include "TestSupport.h"
#include "display/headless/HeadlessDisplay.h"

namespace {

constexpr rgb_color kRed = {255, 0, 0, 0};
constexpr rgb_color kGreen = {100, 255, 100, 0};

class ProgramTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		char pattern[] = "/tmp/klapo-program-XXXXXX";
		ASSERT_NE(mkdtemp(pattern), nullptr);
		configDir = pattern;
		setenv("XDG_CONFIG_HOME", configDir.c_str(), 1);
		setenv("XDG_STATE_HOME", configDir.c_str(), 1);  // the autosave too
		setenv("KLAPO_DISPLAY", "headless", 0);
		setenv("KLAPO_AUDIO", "offline", 0);

		app = new Klapo();
		testing::internal::CaptureStdout();  // "couldn't open settings file..."
		// Only the looper: the headless display needs no main-thread loop. The application
		// queued its B_READY_TO_RUN when it was made.
		ASSERT_GE(app->BLooper::Run(), 0);
		ASSERT_TRUE(testsupport::RunOnLooper(app, [] {}));
		testing::internal::GetCapturedStdout();
		ASSERT_EQ(headless::WaitIdle(app->mainWindow), B_OK);
		ASSERT_TRUE(testsupport::WithLock(app->mainWindow, [&] {
			button = dynamic_cast<BPictureButton*>(app->mainWindow->FindView("playButton"));
			face = button->ConvertToWindow(button->Bounds());
		}));
		ASSERT_NE(button, nullptr);
	}

	void TearDown() override
	{
		thread_id loop = app->Thread();
		if (BLooper::IsAlive(app->mainWindow))
			headless::PressCloseButton(app->mainWindow);
		status_t ignored;
		wait_for_thread(loop, &ignored);
		BLooper::QuitRunning(app);
		delete app;
		std::error_code error;
		std::filesystem::remove_all(configDir, error);
	}

	// Waits until the player and the button agree on `playing`, and the button shows it.
	bool ShowsPlaying(bool playing)
	{
		bool agreed = testsupport::WaitFor([&] {
			return app->player->IsPlaying() == playing && button->Value() == (playing ? 1 : 0);
		});
		EXPECT_EQ(headless::WaitIdle(app->mainWindow), B_OK);
		rgb_color ring = playing ? kRed : kGreen;
		rgb_color other = playing ? kGreen : kRed;
		return agreed && testsupport::CountColor(app->mainWindow, face, ring) > 40
			&& testsupport::CountColor(app->mainWindow, face, other) == 0;
	}

	Klapo* app = nullptr;
	BPictureButton* button = nullptr;
	BRect face;
	std::string configDir;
};

TEST_F(ProgramTest, PlayButtonFollowsThePlayerWhateverStartsOrStopsIt)
{
	EXPECT_TRUE(ShowsPlaying(false));

	// The space bar in a track view never touches the button; only the player's state does.
	ASSERT_EQ(headless::KeyPress(app->mainWindow, " "), B_OK);
	EXPECT_TRUE(ShowsPlaying(true));
	ASSERT_EQ(headless::KeyPress(app->mainWindow, " "), B_OK);
	EXPECT_TRUE(ShowsPlaying(false));

	// A click flips the button itself, and the player agrees.
	BPoint middle((face.left + face.right) / 2, (face.top + face.bottom) / 2);
	ASSERT_EQ(headless::MouseDown(app->mainWindow, middle), B_OK);
	ASSERT_EQ(headless::MouseUp(app->mainWindow, middle), B_OK);
	EXPECT_TRUE(ShowsPlaying(true));

	// The space bar in the options window's selector stops it again.
	ASSERT_TRUE(testsupport::WithLock(app->optionWindow,
		[&] { app->optionWindow->FindView("OptionView")->MakeFocus(true); }));
	ASSERT_EQ(headless::KeyPress(app->optionWindow, " "), B_OK);
	EXPECT_TRUE(ShowsPlaying(false));
}

// A busy machine: the player takes the play command only after the application has looked at
// its state. The button still ends up showing what the player does.
TEST_F(ProgramTest, PlayButtonFollowsAPlayerSlowerThanTheApplication)
{
	for (bool playing : {true, false}) {
		ASSERT_TRUE(app->player->Lock());  // its loop cannot take a message meanwhile
		ASSERT_EQ(headless::KeyPress(app->mainWindow, " "), B_OK);
		ASSERT_EQ(headless::WaitIdle(app->mainWindow), B_OK);
		// The application has handled the play command once it runs this.
		ASSERT_TRUE(testsupport::RunOnLooper(app, [] {}));
		EXPECT_NE(app->player->IsPlaying(), playing);
		app->player->Unlock();
		EXPECT_TRUE(ShowsPlaying(playing)) << playing;
	}
}

TEST_F(ProgramTest, ClosingTheMainWindowEndsTheProgramAndKeepsBothFrames)
{
	ASSERT_EQ(headless::PressCloseButton(app->mainWindow), B_OK);
	status_t ignored;
	wait_for_thread(app->Thread(), &ignored);
	EXPECT_EQ(app->mainWindowRect, BRect(50, 100, 802, 568));
	EXPECT_EQ(app->optionWindowRect, BRect(5, 100, 205, 300));
}

}  // namespace
