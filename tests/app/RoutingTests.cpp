// Messages to the application: the play command and its cursor runner, the cursor tick, the
// draw-range request and the active track. Any program may post to the application, so
// malformed messages must change nothing.
#include <AppDefs.h>
#include <Looper.h>
#include <MessageRunner.h>
#include <OS.h>

#include "KlapoMessages.h"
#include "ShellFixture.h"
#include "TestSupport.h"
#include "audio/offline/OfflineAudio.h"
#include "display/headless/HeadlessDisplay.h"

#include <vector>

namespace shelltest {
namespace {

// The player has taken every message queued for it and handled the last one.
bool PlayerHasHandledItsQueue(Klapo* app)
{
	return testsupport::WaitFor([&] { return app->player->CountQueuedMessages() == 0; })
		&& testsupport::RunOnLooper(app->player, [] {});
}

BMessageRunner* RunnerOf(Klapo* app)
{
	BMessageRunner* runner = nullptr;
	EXPECT_TRUE(testsupport::RunOnLooper(app, [&] { runner = app->cursorRunner; }));
	return runner;
}

TEST_F(ShellTest, PlayStartsTheCursorsAndStopStopsThem)
{
	Start();
	BMessage play(MSG_PLAY);
	Post(&play);
	// The player takes the command on its own thread, later than the application on a loaded
	// machine.
	EXPECT_TRUE(testsupport::WaitFor([&] { return app->player->IsPlaying(); }));
	EXPECT_NE(RunnerOf(app), nullptr);

	// While playing every tick puts each track's playhead line at 101 + its step.
	// The offline device plays as the test pulls: a stop takes back the pulses not heard.
	std::vector<float> block(2 * 512);
	ASSERT_TRUE(testsupport::WaitFor([&] {
		offline_audio_render(block.data(), 512);
		return app->song.tracks[0].position >= 3.0f;
	}));
	Post(&play);
	EXPECT_TRUE(testsupport::WaitFor([&] { return !app->player->IsPlaying(); }));
	EXPECT_EQ(RunnerOf(app), nullptr);

	BMessage tick(MSG_CURSOR_TICK);
	Post(&tick);
	ASSERT_TRUE(testsupport::WithLock(app->mainWindow, [&] {
		for (int32 i = 0; i < kTrackCount; i++)
			EXPECT_EQ(app->mainWindow->dataViews[i]->cursorX,
				101 + (int32)app->song.tracks[i].position) << "track " << i;
	}));
	EXPECT_GT(app->mainWindow->dataViews[0]->cursorX, 101);
}

TEST_F(ShellTest, QuickPlayCommandsMakeOneRunnerAndDeleteItOnce)
{
	Start();
	// The player is held so that it cannot handle the commands: both find it stopped.
	ASSERT_TRUE(app->player->Lock());
	BMessage play(MSG_PLAY);
	Post(&play);
	BMessageRunner* first = RunnerOf(app);
	ASSERT_NE(first, nullptr);
	Post(&play);
	EXPECT_EQ(RunnerOf(app), first);
	app->player->Unlock();

	// Play and stop reach the player: stopped again. The next command starts it and keeps the
	// runner that is still there.
	ASSERT_TRUE(PlayerHasHandledItsQueue(app));
	EXPECT_FALSE(app->player->IsPlaying());
	Post(&play);
	EXPECT_TRUE(app->player->IsPlaying());
	EXPECT_EQ(RunnerOf(app), first);

	// Two stops while the player is held: the first deletes the runner, the second finds none.
	ASSERT_TRUE(app->player->Lock());
	Post(&play);
	Post(&play);
	EXPECT_EQ(RunnerOf(app), nullptr);
	app->player->Unlock();
}

// Following Link's or the JACK transport's start and stop, the play command toggles against the
// state last asked for: a start and a stop the held player has not yet seen leave it stopped,
// with no cursors.
TEST_F(ShellTest, AFollowerTogglesAgainstTheStateLastAskedFor)
{
	Start();
	ASSERT_TRUE(testsupport::RunOnLooper(app, [&] { app->syncOptions.jackTransport = true; }));
	ASSERT_TRUE(app->player->Lock());
	BMessage play(MSG_PLAY);
	Post(&play);
	EXPECT_NE(RunnerOf(app), nullptr);
	Post(&play);
	EXPECT_EQ(RunnerOf(app), nullptr);
	app->player->Unlock();
	ASSERT_TRUE(PlayerHasHandledItsQueue(app));
	EXPECT_FALSE(app->player->IsPlaying());
	EXPECT_EQ(RunnerOf(app), nullptr);
}

TEST_F(ShellTest, StopLeavesPlaybackAloneAndTheCursorsFollowThePlayer)
{
	Start();
	BMessage stop(MSG_STOP);
	Post(&stop);
	EXPECT_FALSE(app->player->IsPlaying());
	EXPECT_EQ(RunnerOf(app), nullptr);

	BMessage play(MSG_PLAY);
	Post(&play);
	Post(&stop);
	EXPECT_TRUE(app->player->IsPlaying());
	EXPECT_NE(RunnerOf(app), nullptr);
}

// Column x of track view `which`, in window pixels.
headless::Image Column(KlapoWindow* window, int32 which, int32 x)
{
	headless::Image image;
	KlapoDataView* view = window->dataViews[which];
	EXPECT_EQ(headless::ReadPixels(view, BRect(x, 1, x, 51), &image), B_OK);
	return image;
}

bool SameImage(const headless::Image& a, const headless::Image& b)
{
	if (a.width != b.width || a.height != b.height)
		return false;
	for (size_t i = 0; i < a.pixels.size(); i++)
		if (!testsupport::SameColor(a.pixels[i], b.pixels[i]))
			return false;
	return true;
}

TEST_F(ShellTest, DrawRangeRedrawsOnlyWellFormedRequests)
{
	Start();
	KlapoWindow* window = app->mainWindow;
	// Change track 2's pan curve behind the view's back at steps 15 and 40: only a redraw
	// of those steps shows it.
	headless::Image before15 = Column(window, 2, 101 + 15);
	headless::Image before40 = Column(window, 2, 101 + 40);
	app->song.tracks[2].pan[15] = 1.0f;
	app->song.tracks[2].pan[40] = 1.0f;

	struct Case {
		const char* name;
		bool hasWhich;
		bool whichAsInt32;
		int16 which;
		bool hasRange;
		int16 left;
		int16 right;
	};
	const Case ignored[] = {
		{"no which", false, false, 0, true, 10, 20},
		{"which of the wrong type", true, true, 2, true, 10, 20},
		{"which below 0", true, false, -1, true, 10, 20},
		{"which above 7", true, false, 8, true, 10, 20},
		{"no range", true, false, 2, false, 0, 0},
		{"right far out", true, false, 2, true, 10, 5000},
		{"left far out", true, false, 2, true, 5000, 5010},
		{"left negative", true, false, 2, true, -3, 20},
	};
	for (const Case& c : ignored) {
		SCOPED_TRACE(c.name);
		BMessage message(MSG_DRAW_RANGE);
		if (c.hasWhich && c.whichAsInt32)
			message.AddInt32("which", c.which);
		else if (c.hasWhich)
			message.AddInt16("which", c.which);
		if (c.hasRange) {
			message.AddInt16("left", c.left);
			message.AddInt16("right", c.right);
		}
		Post(&message);
		ASSERT_EQ(headless::WaitIdle(window), B_OK);
		EXPECT_TRUE(SameImage(Column(window, 2, 101 + 15), before15));
	}

	BMessage good(MSG_DRAW_RANGE);
	good.AddInt16("which", 2);
	good.AddInt16("left", 10);
	good.AddInt16("right", 20);
	Post(&good);
	ASSERT_EQ(headless::WaitIdle(window), B_OK);
	EXPECT_FALSE(SameImage(Column(window, 2, 101 + 15), before15));
	EXPECT_TRUE(SameImage(Column(window, 2, 101 + 40), before40));
}

// Pixels of rect (window coordinates) that are a shade of pure red, as anti-aliased red text
// over black is.
int32 CountReds(BWindow* window, BRect rect)
{
	headless::Image image;
	if (headless::ReadPixels(window, rect, &image) != B_OK)
		return -1;
	int32 count = 0;
	for (const rgb_color& c : image.pixels)
		count += c.red > 0 && c.green == 0 && c.blue == 0;
	return count;
}

TEST_F(ShellTest, ActiveTrackChangeMovesTheOptionsWindowAndRedrawsTheOldTrack)
{
	Start();
	ASSERT_EQ(headless::WaitIdle(app->mainWindow), B_OK);
	// The control column and the name of track `which`, in window coordinates.
	auto areas = [&](int32 which, BRect* controls, BRect* name) {
		ASSERT_TRUE(testsupport::WithLock(app->mainWindow, [&] {
			KlapoDataView* view = app->mainWindow->dataViews[which];
			*controls = view->ConvertToWindow(view->controlColumn);
			*name = view->ConvertToWindow(BRect(360, 27, 560, 50));
		}));
	};
	BRect controls5, name5, controls3, name3;
	areas(5, &controls5, &name5);
	areas(3, &controls3, &name3);

	// Track 5 made active shows it in its outline and its name.
	OnMainWindow([&] { app->SetActiveSound(5); });
	ASSERT_EQ(headless::WaitIdle(app->mainWindow), B_OK);
	ASSERT_GT(CountReds(app->mainWindow, controls5), 0);
	ASSERT_GT(CountReds(app->mainWindow, name5), 20);

	OnMainWindow([&] { app->SetActiveSound(3); });
	ASSERT_EQ(headless::WaitIdle(app->mainWindow), B_OK);
	EXPECT_EQ(app->GetActiveSound(), 3);
	EXPECT_EQ(app->optionWindow->Which(), 3);
	// Only the active track's name is red.
	EXPECT_EQ(CountReds(app->mainWindow, controls5), 0);
	EXPECT_EQ(CountReds(app->mainWindow, name5), 0);
	EXPECT_GT(CountReds(app->mainWindow, controls3), 0);
	EXPECT_GT(CountReds(app->mainWindow, name3), 20);

	// An index that no track has changes nothing.
	OnMainWindow([&] { app->SetActiveSound(8); });
	OnMainWindow([&] { app->SetActiveSound(-1); });
	EXPECT_EQ(app->GetActiveSound(), 3);
	EXPECT_EQ(app->optionWindow->Which(), 3);
}

TEST_F(ShellTest, UnknownCodesChangeNothing)
{
	Start();
	BMessage stranger(four_char_code("zzzz"));
	stranger.AddInt16("which", 4);
	Post(&stranger);
	BMessage zoom(MSG_CHANGE_ZOOM);  // meant for the main window, not the application
	zoom.AddInt16("which", 4);
	Post(&zoom);
	EXPECT_EQ(app->GetActiveSound(), 0);
	EXPECT_EQ(app->openPanel, nullptr);
	EXPECT_EQ(app->cursorRunner, nullptr);
	EXPECT_FALSE(app->player->IsPlaying());
}

}  // namespace
}  // namespace shelltest

namespace shelltest {
namespace {

TEST_F(ShellTest, AfterTheMainWindowIsGoneNothingReachesIt)
{
	WriteWav(sounds.Path("kick.wav"));
	Start();
	KlapoWindow* window = app->mainWindow;
	ASSERT_TRUE(window->Lock());
	window->Quit();
	ASSERT_TRUE(testsupport::WaitFor([&] { return !BLooper::IsAlive(window); }));

	BMessage play(MSG_PLAY);
	Post(&play);
	BMessage tick(MSG_CURSOR_TICK);
	Post(&tick);
	BMessage range(MSG_DRAW_RANGE);
	range.AddInt16("which", 1);
	range.AddInt16("left", 0);
	range.AddInt16("right", 10);
	Post(&range);
	entry_ref ref(sounds.Path("kick.wav").c_str());
	BMessage drop(B_SIMPLE_DATA);
	drop.AddRef("refs", &ref);
	Post(&drop);
	EXPECT_TRUE(app->player->IsPlaying());
	EXPECT_NE(app->player->voices[0].load(), nullptr);
	Post(&play);
}

}  // namespace
}  // namespace shelltest
