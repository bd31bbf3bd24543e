// The micropulse slider sets the player's period, whatever else holds the main window meanwhile.
#include "KlapoMessages.h"
#include "QEXSlider.h"

#include "ShellFixture.h"
#include "TestSupport.h"

#include <semaphore>
#include <thread>

namespace shelltest {
namespace {

// The application's thread holds the main window's lock for a cursor tick, an undo step, a
// session opened or a render started; a slider message that reaches the player in such a moment
// still sets the period the slider shows. Here the window is held until the player has handled
// the message, longer than any lock the player might try to take in between.
TEST_F(ShellTest, PulseSliderSetsThePeriodWhileTheMainWindowIsHeld)
{
	Start();
	KlapoPlayer* player = app->player;
	BWindow* window = app->mainWindow;
	ASSERT_EQ(player->GetMPulseSpeed(), 125000);

	// The player is kept from its queue while the slider's message travels to it.
	ASSERT_TRUE(player->Lock());
	ASSERT_TRUE(testsupport::WithLock(window, [&] {
		QEXSlider* slider = app->mainWindow->PulseSlider();
		slider->SetPosition(1.0f);
		slider->Invoke();  // as at the end of a drag
	}));
	// The window has passed it on, and the application after it.
	ASSERT_TRUE(testsupport::RunOnLooper(window, [] {}));
	ASSERT_TRUE(testsupport::RunOnLooper(app, [] {}));

	// Now some other thread holds the window while the player takes its message.
	std::binary_semaphore held(0);
	std::binary_semaphore release(0);
	std::thread holder([&] {
		const bool locked = window->Lock();
		held.release();
		release.acquire();
		if (locked)
			window->Unlock();
	});
	held.acquire();
	player->Unlock();
	const bool handled = testsupport::RunOnLooper(player, [] {});
	release.release();
	holder.join();
	ASSERT_TRUE(handled);
	EXPECT_EQ(player->GetMPulseSpeed(), 1000000);
}

// Any program may post to the application: a period the slider cannot stand for, or none, changes
// nothing; one in its range is taken as it is.
TEST_F(ShellTest, PeriodFromOutsideTheSlidersRangeIsIgnored)
{
	Start();
	for (int64 period : {(int64)-5, (int64)1000001, (int64)-1}) {
		BMessage speed(MSG_PULSE_SPEED);
		if (period != -1)
			speed.AddInt64("period", period);
		Post(&speed);
		EXPECT_EQ(app->player->GetMPulseSpeed(), 125000) << period;
	}
	BMessage speed(MSG_PULSE_SPEED);
	speed.AddInt64("period", 8000);
	Post(&speed);
	EXPECT_EQ(app->player->GetMPulseSpeed(), 8000);
}

}  // namespace
}  // namespace shelltest
