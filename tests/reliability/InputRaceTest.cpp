// Input from the display while the window changes its own size: the drop position is taken
// from the window's frame, which a zoom rewrites on the window's thread (a ThreadSanitizer
// test: without the window's lock around that read, the two race).
#include <thread>

#include "KlapoMessages.h"
#include "ShellFixture.h"
#include "TestSupport.h"
#include "display/headless/HeadlessDisplay.h"

namespace shelltest {
namespace {

TEST_F(ShellTest, DropsWhileTheWindowResizesItself)
{
	WriteWav(sounds.Path("kick.wav"));
	Start();
	KlapoWindow* window = app->mainWindow;
	std::thread zoomer([&] {
		for (int32 i = 0; i < 200; i++) {
			BMessage zoom(MSG_CHANGE_ZOOM);
			zoom.AddInt16("which", (int16)(i % kTrackCount));
			window->PostMessage(&zoom);
			snooze(200);
		}
	});
	// On a loaded machine the window's bounded queue may be full for a moment; a refused drop is
	// the queue doing its job: the next one waits until the window has caught up a little, so
	// that enough drops get through to race with the zooms however slow the machine.
	int32 delivered = 0;
	for (int32 i = 0; i < 400 && delivered < 120; i++) {
		status_t status = headless::DropFiles(window, BPoint(300, 20), {sounds.Path("kick.wav")});
		EXPECT_TRUE(status == B_OK || status == B_WOULD_BLOCK) << status;
		if (status == B_OK)
			delivered++;
		else
			testsupport::WaitFor([&] { return window->CountQueuedMessages() < 20; });
		snooze(100);
	}
	zoomer.join();
	EXPECT_GE(delivered, 120);
	// Two hundred zooms relay the window out: under a sanitizer on a busy machine that takes a
	// while. The deadline only tells a hang from that.
	EXPECT_EQ(headless::WaitIdle(window, 60000000), B_OK);
	Settle();
	EXPECT_EQ(NameOf(0), "0: kick.wav");
}

}  // namespace
}  // namespace shelltest
