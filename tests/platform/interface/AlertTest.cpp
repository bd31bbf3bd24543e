// BAlert: its own window titled with the alert's title; Go() blocks until a button is pressed
// and returns that button's index; Enter presses the default (last) button.
#include <Alert.h>
#include <AppDefs.h>
#include <Message.h>

#include <atomic>
#include <functional>
#include <thread>

#include "TestSupport.h"

using namespace testsupport;

namespace {

// Makes the alert and runs Go() on a thread of its own, as the application thread would (a
// looper stays locked by the thread that made it until it runs), and waits for the window.
class RunningAlert {
public:
	explicit RunningAlert(std::function<BAlert*()> make)
	{
		fThread = std::thread([this, make] {
			BAlert* alert = make();
			fAlert.store(alert);
			fResult = alert->Go();
			fReturned = true;
		});
		EXPECT_TRUE(WaitFor([&] { return fAlert.load() != nullptr; }));
		BAlert* alert = fAlert.load();
		EXPECT_TRUE(WaitFor([&] {
			for (BWindow* window : headless::Windows()) {
				if (window == alert && alert->Lock()) {
					bool shown = !alert->IsHidden();
					alert->Unlock();
					return shown;
				}
			}
			return false;
		}));
		EXPECT_EQ(headless::WaitIdle(alert), B_OK);
	}
	~RunningAlert()
	{
		if (fThread.joinable())
			fThread.join();
	}

	// The index Go() returned; -2 when it did not return in time.
	int32 Result()
	{
		if (!WaitFor([&] { return fReturned.load(); }))
			return -2;
		fThread.join();
		return fResult;
	}
	bool Returned() const { return fReturned; }
	BAlert* Alert() const { return fAlert; }

private:
	std::atomic<BAlert*> fAlert{nullptr};
	std::thread fThread;
	std::atomic<bool> fReturned{false};
	int32 fResult = -2;
};

BPoint CentreOf(BRect rect)
{
	return BPoint((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
}

TEST(Alert, GoReturnsTheIndexOfTheClickedButton)
{
	TestApp app;
	for (int32 pressed = 0; pressed < 3; pressed++) {
		RunningAlert running(
			[] { return new BAlert("choose", "which one?", "first", "second", "third"); });
		BAlert* alert = running.Alert();
		ASSERT_EQ(alert->CountButtons(), 3);
		BRect frame = alert->ButtonFrame(pressed);
		EXPECT_STREQ(alert->Title(), "choose");
		// Shown and idle (RunningAlert waited for both): nothing but a button ends it now.
		EXPECT_FALSE(running.Returned()) << "Go() waits for a button";
		ASSERT_EQ(headless::MouseDown(alert, CentreOf(frame)), B_OK);
		ASSERT_EQ(headless::MouseUp(alert, CentreOf(frame)), B_OK);
		EXPECT_EQ(running.Result(), pressed);
	}
}

TEST(Alert, EnterPressesTheDefaultButtonAndShortcutsPressTheirs)
{
	TestApp app;
	struct Case {
		const char* buttons[3];
		char key;
		int32 shortcutIndex;  // -1: no shortcut set
		int32 expected;
	};
	const Case cases[] = {
		{{"oki.", nullptr, nullptr}, B_ENTER, -1, 0},
		{{"cancel", "ok", nullptr}, B_ENTER, -1, 1},
		{{"a", "b", "c"}, B_ENTER, -1, 2},
		{{"cancel", "ok", nullptr}, B_ESCAPE, 0, 0},
	};
	for (const Case& c : cases) {
		RunningAlert running([&] {
			BAlert* alert = new BAlert("can't load file", "i can't load that.", c.buttons[0],
				c.buttons[1], c.buttons[2], B_WIDTH_AS_USUAL, B_INFO_ALERT);
			if (c.shortcutIndex >= 0)
				alert->SetShortcut(c.shortcutIndex, c.key);
			return alert;
		});
		BAlert* alert = running.Alert();
		char bytes[2] = {c.key, 0};
		ASSERT_EQ(headless::KeyDown(alert, bytes), B_OK);
		EXPECT_EQ(running.Result(), c.expected) << c.buttons[0] << " key " << (int)c.key;
	}
}

TEST(Alert, DrawsTextAndButtonsInTheProgramsStyle)
{
	TestApp app;
	RunningAlert running([] {
		return new BAlert("can't load file",
			"i can't load that. is it a soundfile? is it too big?", "oki.", nullptr,
			nullptr, B_WIDTH_AS_USUAL, B_INFO_ALERT);
	});
	BAlert* alert = running.Alert();
	BRect button = alert->ButtonFrame(0);
	headless::Image image;
	ASSERT_EQ(headless::ReadPixels(alert, alert->Bounds(), &image), B_OK);
	headless::WritePNG(image, (ArtifactDir() + "/alert.png").c_str());
	// Black ground, grey text above the buttons, the default button outlined in green.
	EXPECT_TRUE(SameColor(image.At(1, (int32)alert->Bounds().bottom - 1), make_color(0, 0, 0)));
	int32 grey = 0;
	for (int32 y = 0; y < (int32)button.top; y++) {
		for (int32 x = 40; x < image.width; x++) {
			rgb_color c = image.At(x, y);
			grey += c.red == c.green && c.green == c.blue && c.red > 120;
		}
	}
	EXPECT_GT(grey, 50);
	EXPECT_EQ(CountColor(alert, BRect(button.left, button.top, button.right, button.top),
		make_color(100, 255, 100)), (int32)(button.Width() + 1));
	char enter[2] = {B_ENTER, 0};
	ASSERT_EQ(headless::KeyDown(alert, enter), B_OK);
	EXPECT_EQ(running.Result(), 0);
}

}  // namespace

namespace {

// A looper whose thread waits in an alert, as the application's does for a file it cannot load.
class AlertingLooper : public BLooper {
public:
	static constexpr uint32 kShowAlert = four_char_code("shwa");
	explicit AlertingLooper(std::atomic<bool>* deleted) : BLooper("alerting"), fDeleted(deleted) {}
	~AlertingLooper() override { fDeleted->store(true); }
	void MessageReceived(BMessage* message) override
	{
		if (message->what == kShowAlert)
			result = (new BAlert("can't", "no", "oki."))->Go();
		else
			BLooper::MessageReceived(message);
	}
	std::atomic<int32> result{-2};

private:
	std::atomic<bool>* fDeleted;
};

bool AlertShown()
{
	for (BWindow* window : headless::Windows()) {
		if (dynamic_cast<BAlert*>(window) != nullptr)
			return true;
	}
	return false;
}

}  // namespace

// A quit asked of a looper whose thread waits in Go() (a signal, its main window closed) ends the
// alert, so that the loop gets to the request: Go() returns -1 and the looper quits. Also when
// the request was queued before the alert came up.
TEST(Alert, AQuitRequestForTheWaitingLooperDismissesTheAlert)
{
	for (bool queuedFirst : {false, true}) {
		SCOPED_TRACE(queuedFirst);
		std::atomic<bool> deleted{false};
		auto* looper = new AlertingLooper(&deleted);
		looper->Run();
		if (queuedFirst) {
			ASSERT_TRUE(looper->Lock());  // both wait in the queue before Go() starts
		}
		looper->PostMessage(AlertingLooper::kShowAlert);
		if (!queuedFirst) {
			ASSERT_TRUE(WaitFor(AlertShown));
		}
		looper->PostMessage(B_QUIT_REQUESTED);
		if (queuedFirst)
			looper->Unlock();
		EXPECT_TRUE(WaitFor([&] { return deleted.load(); })) << "the alert kept its looper";
		EXPECT_TRUE(WaitFor([] { return !AlertShown(); }));
	}
}
