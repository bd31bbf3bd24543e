// Picture buttons (one-state and two-state) and the control basics they rest on: message fields,
// default target, SetTarget.
#include "ControlTestWindow.h"

#include <Looper.h>
#include <Picture.h>
#include <PictureButton.h>
#include <View.h>

#include "TestSupport.h"

using namespace testsupport;

namespace {

constexpr uint32 kClick = four_char_code("clik");
constexpr rgb_color kOffColor = {0, 200, 0, 0};
constexpr rgb_color kOnColor = {200, 0, 0, 0};
// 41 by 31 pixels with both edges, the same size as the recorded faces, so a face fills the button
// and one colour can be expected throughout.
const BRect kButtonFrame(10, 10, 50, 40);  // window coordinates: the ground fills the window

// A second target for the button's message. Its own thread writes the codes while the test thread
// counts them, so both go through the mutex.
class RecordingLooper : public BLooper {
public:
	RecordingLooper() : BLooper("recorder") {}
	void MessageReceived(BMessage* message) override
	{
		std::lock_guard<std::mutex> lock(mutex);
		codes.push_back(message->what);
	}
	size_t Count(uint32 what)
	{
		std::lock_guard<std::mutex> lock(mutex);
		return std::count(codes.begin(), codes.end(), what);
	}
	std::mutex mutex;
	std::vector<uint32> codes;
};

class PictureButtonTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		window = new ControlTestWindow();
		ASSERT_TRUE(WithLock(window, [&] {
			// A view can record pictures only while it is attached to a window, so a scratch view
			// is added for the recording. The window is not shown until AddButton.
			BView* scratch = new BView(BRect(0, 0, 40, 30), "scratch", B_FOLLOW_NONE, B_WILL_DRAW);
			window->AddChild(scratch);
			off = Record(scratch, kOffColor);
			on = Record(scratch, kOnColor);
			window->RemoveChild(scratch);
			// RemoveChild hands the view back to the caller, who must delete it.
			delete scratch;
		}));
	}

	void TearDown() override
	{
		QuitWindow(window);
		// A case that made no button of its own still owns the two faces.
		delete off;
		delete on;
	}

	static BPicture* Record(BView* view, rgb_color color)
	{
		// EndPicture returns the picture given to BeginPicture, now filled; the caller owns it.
		view->BeginPicture(new BPicture);
		view->SetHighColor(color);
		view->FillRect(BRect(0, 0, 40, 30));
		return view->EndPicture();
	}

	// Call it once in a test: it uses up both faces and shows the window.
	BPictureButton* AddButton(uint32 behavior)
	{
		BPictureButton* button = new BPictureButton(kButtonFrame, "button", off, on,
			new BMessage(kClick), behavior);
		EXPECT_TRUE(WithLock(window, [&] { window->ground->AddChild(button); }));
		// The button keeps copies: the originals may go at once.
		delete off;
		delete on;
		// Cleared so that TearDown deletes null pointers, which does nothing, instead of freeing
		// the faces twice.
		off = on = nullptr;
		EXPECT_TRUE(ShowAndWait(window));
		return button;
	}

	// The button posts its message while the release is handled, behind the first idle
	// marker; the second one comes after it.
	void Settle()
	{
		ASSERT_EQ(headless::WaitIdle(window), B_OK);
		ASSERT_EQ(headless::WaitIdle(window), B_OK);
	}

	// Press and release at one point, then wait, so that the caller can check value, pixels and
	// messages straight away.
	void Click(BView* view, BPoint where = BPoint(20, 15))
	{
		ASSERT_EQ(headless::MouseDown(view, where), B_OK);
		ASSERT_EQ(headless::MouseUp(view, where), B_OK);
		Settle();
	}

	int32 ValueOf(BControl* control)
	{
		// Neither state of a button is -1, so a value that was never read cannot pass for one.
		int32 value = -1;
		EXPECT_TRUE(WithLock(window, [&] { value = control->Value(); }));
		return value;
	}

	TestApp app;
	ControlTestWindow* window = nullptr;
	BPicture* off = nullptr;
	BPicture* on = nullptr;
};

TEST_F(PictureButtonTest, TwoStateClickTogglesValueSendsAndRedraws)
{
	BPictureButton* button = AddButton(B_TWO_STATE_BUTTON);
	EXPECT_TRUE(RectHasColor(window, kButtonFrame, kOffColor, "two-state-initial"));

	Click(button);
	EXPECT_EQ(ValueOf(button), 1);
	EXPECT_TRUE(RectHasColor(window, kButtonFrame, kOnColor, "two-state-on"));
	std::vector<BMessage> sent = window->Received(kClick);
	// Stops here if the count is wrong, since sent[0] is read below.
	ASSERT_EQ(sent.size(), 1u);
	void* source = nullptr;
	int64 when = 0;
	// The message was made with a code and no fields; the control adds its own pointer and the
	// time when it sends.
	EXPECT_EQ(sent[0].FindPointer("source", &source), B_OK);
	EXPECT_EQ(source, button);
	EXPECT_EQ(sent[0].FindInt64("when", &when), B_OK);
	EXPECT_GT(when, 0);

	Click(button);
	EXPECT_EQ(ValueOf(button), 0);
	EXPECT_TRUE(RectHasColor(window, kButtonFrame, kOffColor, "two-state-off-again"));
	// The record is never emptied, so the second click brings the total to 2.
	EXPECT_EQ(window->Received(kClick).size(), 2u);
}

TEST_F(PictureButtonTest, OneStateShowsOnWhilePressedAndSendsOnlyOnReleaseInside)
{
	BPictureButton* button = AddButton(B_ONE_STATE_BUTTON);

	ASSERT_EQ(headless::MouseDown(button, BPoint(20, 15)), B_OK);
	ASSERT_EQ(headless::WaitIdle(window), B_OK);
	EXPECT_TRUE(RectHasColor(window, kButtonFrame, kOnColor, "one-state-pressed"));
	EXPECT_TRUE(window->Received(kClick).empty());

	ASSERT_EQ(headless::MouseUp(button, BPoint(20, 15)), B_OK);
	Settle();
	EXPECT_TRUE(RectHasColor(window, kButtonFrame, kOffColor, "one-state-released"));
	EXPECT_EQ(window->Received(kClick).size(), 1u);
	// A one-state button does not keep the press: its value is back at 0 after the release.
	EXPECT_EQ(ValueOf(button), 0);

	// Pressed, dragged off and released outside: the off face and no message.
	ASSERT_EQ(headless::MouseDown(button, BPoint(20, 15)), B_OK);
	// (120, 90) is well outside the button, and the held mouse button makes this move part of the
	// drag.
	ASSERT_EQ(headless::MouseMove(button, BPoint(120, 90), B_PRIMARY_MOUSE_BUTTON), B_OK);
	ASSERT_EQ(headless::WaitIdle(window), B_OK);
	EXPECT_TRUE(RectHasColor(window, kButtonFrame, kOffColor, "one-state-dragged-off"));
	ASSERT_EQ(headless::MouseUp(button, BPoint(120, 90)), B_OK);
	Settle();
	// Still the one message from the first click.
	EXPECT_EQ(window->Received(kClick).size(), 1u);
}

TEST_F(PictureButtonTest, SetValueShowsTheMatchingFace)
{
	BPictureButton* button = AddButton(B_TWO_STATE_BUTTON);
	// The application thread sets the value with the window locked, as the play button's is.
	ASSERT_TRUE(WithLock(window, [&] { button->SetValue(1); }));
	ASSERT_EQ(headless::WaitIdle(window), B_OK);
	EXPECT_TRUE(RectHasColor(window, kButtonFrame, kOnColor, "set-value-on"));
	ASSERT_TRUE(WithLock(window, [&] { button->SetValue(0); }));
	ASSERT_EQ(headless::WaitIdle(window), B_OK);
	EXPECT_TRUE(RectHasColor(window, kButtonFrame, kOffColor, "set-value-off"));
	// Setting the value changes the face but does not count as a click, so nothing is sent.
	EXPECT_TRUE(window->Received(kClick).empty());
}

TEST_F(PictureButtonTest, MessagesGoToTheWindowUnlessAnotherTargetIsSet)
{
	BPictureButton* button = AddButton(B_ONE_STATE_BUTTON);
	// Made with new because Quit deletes the looper. Run starts its thread; until then no message
	// would be handled.
	RecordingLooper* looper = new RecordingLooper;
	looper->Run();

	ASSERT_TRUE(WithLock(window, [&] {
		EXPECT_EQ(button->Target(), window);
		EXPECT_EQ(button->SetTarget(BMessenger(looper)), B_OK);
	}));
	Click(button);
	// Click waits for the window's queue, but the looper handles the message in another thread, so
	// its arrival is waited for separately.
	EXPECT_TRUE(WaitFor([&] { return looper->Count(kClick) == 1; }));
	EXPECT_TRUE(window->Received(kClick).empty());

	ASSERT_TRUE(WithLock(window, [&] {
		// Without a message of its own the control has nothing to send, and Invoke reports that as
		// an error.
		button->SetMessage(nullptr);
		EXPECT_EQ(button->Invoke(), B_BAD_VALUE);
	}));
	// Quit needs the looper's lock and deletes the looper, so there is no Unlock.
	looper->Lock();
	looper->Quit();
}

}  // namespace

// Records a face of its own instead of calling AddButton, so the two faces from SetUp stay with
// the fixture until TearDown.
TEST_F(PictureButtonTest, AFaceWithoutALowColourBlendsItsTextAgainstTheGround)
{
	BPicture* face = nullptr;
	ASSERT_TRUE(WithLock(window, [&] {
		BView* scratch = new BView(BRect(0, 0, 40, 30), "scratch", B_FOLLOW_NONE, B_WILL_DRAW);
		window->AddChild(scratch);
		scratch->BeginPicture(new BPicture);
		scratch->SetHighColor(0, 0, 0);
		scratch->FillRect(BRect(0, 0, 40, 30));
		// No low colour is set, and a view's default one is white. Text edges blended with white
		// would come out lighter than 200; blended with the black already drawn they lie between 0
		// and 200.
		scratch->SetHighColor(200, 200, 200);
		scratch->DrawString("stop", BPoint(11, 18));
		face = scratch->EndPicture();
		window->RemoveChild(scratch);
		delete scratch;
	}));
	BPictureButton* button = new BPictureButton(kButtonFrame, "button", face, face,
		new BMessage(kClick), B_ONE_STATE_BUTTON);
	delete face;
	ASSERT_TRUE(WithLock(window, [&] { window->ground->AddChild(button); }));
	ASSERT_TRUE(ShowAndWait(window));
	headless::Image image;
	ASSERT_EQ(headless::ReadPixels(window, kButtonFrame, &image), B_OK);
	int32 text = 0;
	for (const rgb_color& c : image.pixels) {
		// Anti-aliased grey over black: never lighter than the text colour.
		ASSERT_TRUE(c.red == c.green && c.green == c.blue && c.red <= 200)
			<< (int)c.red << "," << (int)c.green << "," << (int)c.blue;
		// Counts the pixels the text touched. A face left all black would pass the check above, so
		// the total must show that text was drawn.
		text += c.red > 0;
	}
	EXPECT_GT(text, 20);
}
