// The sound device's state at the end of the main window's title, from a fake state read where
// the program polls it: on the session check (stopped or not) and on the cursor tick while
// playing.
#include <atomic>

#include "KlapoMessages.h"
#include "ShellFixture.h"
#include "TestSupport.h"

namespace shelltest {
namespace {

std::atomic<bool> sServerGone{false};
std::atomic<int32> sXruns{0};

AudioOutputState fake_state()
{
	AudioOutputState state;
	state.serverGone = sServerGone.load();
	state.xruns = sXruns.load();
	return state;
}

class AudioStateTitleTest : public ShellTest {
protected:
	void SetUp() override
	{
		ShellTest::SetUp();
		sServerGone = false;
		sXruns = 0;
	}

	void StartWithFakeState()
	{
		ASSERT_NO_FATAL_FAILURE(Start());
		ASSERT_TRUE(testsupport::RunOnLooper(app, [&] { app->audioStateSource = fake_state; }));
	}

	// The title after the application looked at the state with `poll`.
	std::string TitleAfter(uint32 poll)
	{
		BMessage message(poll);
		Post(&message);
		std::string title;
		EXPECT_EQ(headless::WaitIdle(app->mainWindow), B_OK);
		EXPECT_TRUE(testsupport::WithLock(app->mainWindow,
			[&] { title = app->mainWindow->Title(); }));
		return title;
	}

	void TogglePlay()
	{
		BMessage play(MSG_PLAY);
		Post(&play);
	}
};

TEST_F(AudioStateTitleTest, AServerGoneShowsWhileStoppedAndGoesWhenItIsBack)
{
	ASSERT_NO_FATAL_FAILURE(StartWithFakeState());
	EXPECT_EQ(TitleAfter(MSG_SESSION_CHECK), "KlapoKlapoKlapo");
	sServerGone = true;
	EXPECT_EQ(TitleAfter(MSG_SESSION_CHECK), "KlapoKlapoKlapo [jack: server gone]");
	sServerGone = false;
	// Xruns are shown while playing only.
	sXruns = 3;
	EXPECT_EQ(TitleAfter(MSG_SESSION_CHECK), "KlapoKlapoKlapo");
}

TEST_F(AudioStateTitleTest, XrunsShowWhilePlayingAfterTheServerNotice)
{
	ASSERT_NO_FATAL_FAILURE(StartWithFakeState());
	TogglePlay();
	ASSERT_TRUE(app->player->IsPlaying());
	EXPECT_EQ(TitleAfter(MSG_CURSOR_TICK), "KlapoKlapoKlapo");
	sXruns = 2;
	EXPECT_EQ(TitleAfter(MSG_CURSOR_TICK), "KlapoKlapoKlapo [xruns: 2]");
	sServerGone = true;
	sXruns = 5;
	EXPECT_EQ(TitleAfter(MSG_CURSOR_TICK), "KlapoKlapoKlapo [jack: server gone] [xruns: 5]");
	// Stopping drops the count at once, the server notice stays.
	TogglePlay();
	std::string title;
	EXPECT_TRUE(testsupport::WithLock(app->mainWindow, [&] { title = app->mainWindow->Title(); }));
	EXPECT_EQ(title, "KlapoKlapoKlapo [jack: server gone]");
}

}  // namespace
}  // namespace shelltest
