// Input routing: keys to the focus view after the window's shortcuts, mouse to the view under
// the pointer or the view holding the mouse event mask, drops, activation, the close button.
#include "InterfaceFixture.h"

#include <AppDefs.h>
#include <EntryRef.h>
#include <Message.h>

#include <limits>
#include <string>
#include <vector>

namespace {

constexpr uint32 kShortcutCode = four_char_code("sfTc");

// Records what reaches it; everything is read under the window lock.
class InputView : public BView {
public:
	InputView(BRect frame, const char* name) : BView(frame, name, B_FOLLOW_NONE, B_WILL_DRAW) {}

	void KeyDown(const char* bytes, int32 numBytes) override
	{
		log.push_back("key " + std::string(bytes, numBytes) + " mods " + std::to_string(modifiers()));
	}
	void MouseDown(BPoint where) override
	{
		log.push_back("down " + Point(where));
		if (maskOnDown)
			SetMouseEventMask(B_POINTER_EVENTS, B_LOCK_WINDOW_FOCUS | B_NO_POINTER_HISTORY);
	}
	void MouseMoved(BPoint where, uint32, const BMessage*) override
	{
		moves.push_back(where);
	}
	void MouseUp(BPoint where) override { log.push_back("up " + Point(where)); }
	void MessageReceived(BMessage* message) override
	{
		if (message->what == B_COPY)
			log.push_back("copy");
		else if (message->what == B_PASTE)
			log.push_back("paste");
		else if (message->what == B_SIMPLE_DATA) {
			entry_ref ref;
			for (int32 i = 0; message->FindRef("refs", i, &ref) == B_OK; i++)
				log.push_back(std::string("ref ") + ref.path());
		} else
			BView::MessageReceived(message);
	}
	void WindowActivated(bool active) override
	{
		log.push_back(active ? "activated" : "deactivated");
	}

	static std::string Point(BPoint p)
	{
		return std::to_string((int)p.x) + "," + std::to_string((int)p.y);
	}

	bool maskOnDown = false;
	std::vector<std::string> log;
	std::vector<BPoint> moves;
};

class RoutingWindow : public BWindow {
public:
	RoutingWindow()
		: BWindow(BRect(200, 200, 299, 249), "routing", B_TITLED_WINDOW, B_NOT_RESIZABLE) {}
	void MessageReceived(BMessage* message) override
	{
		if (message->what == kShortcutCode)
			log.push_back("shortcut");
		else
			BWindow::MessageReceived(message);
	}
	bool QuitRequested() override
	{
		quitAsked++;
		return allowQuit;
	}
	std::vector<std::string> log;
	int quitAsked = 0;
	bool allowQuit = false;
};

// A RoutingWindow and the application it needs; the window quits at the end of the test.
class RoutingTest : public ::testing::Test {
protected:
	void TearDown() override
	{
		if (window != nullptr) {
			testsupport::WithLock(window, [&] { window->allowQuit = true; });
			testsupport::QuitWindow(window);
		}
		app.reset();
	}
	// What reached the view, once the window has handled everything sent so far.
	std::vector<std::string> Log(InputView* view)
	{
		std::vector<std::string> log;
		EXPECT_EQ(headless::WaitIdle(window), B_OK);
		testsupport::WithLock(window, [&] { log = view->log; });
		return log;
	}

	std::unique_ptr<testsupport::TestApp> app = std::make_unique<testsupport::TestApp>();
	RoutingWindow* window = nullptr;
};

class InputTest : public RoutingTest {
protected:
	void SetUp() override
	{
		window = new RoutingWindow();
		left = new InputView(BRect(0, 0, 49, 49), "left");
		right = new InputView(BRect(50, 0, 99, 49), "right");
		window->AddChild(left);
		window->AddChild(right);
		window->AddShortcut('c', B_SHIFT_KEY, new BMessage(kShortcutCode));
		ASSERT_TRUE(testsupport::ShowAndWait(window));
		ASSERT_TRUE(testsupport::WithLock(window, [&] {
			left->MakeFocus(true);
			left->log.clear();
			right->log.clear();
		}));
	}

	InputView* left = nullptr;
	InputView* right = nullptr;
};

using Lines = std::vector<std::string>;

}  // namespace

TEST_F(InputTest, KeysGoToTheFocusViewWithTheirModifiers)
{
	const std::string command = std::to_string(B_COMMAND_KEY | B_CONTROL_KEY);
	headless::KeyDown(window, "[");
	headless::KeyDown(window, "{", B_SHIFT_KEY);
	headless::KeyDown(window, "\x1c", B_COMMAND_KEY | B_CONTROL_KEY);  // Ctrl+left arrow
	EXPECT_EQ(Log(left), (Lines{"key [ mods 0", "key { mods 1", "key \x1c mods " + command}));
	EXPECT_TRUE(Log(right).empty());

	testsupport::WithLock(window, [&] { right->MakeFocus(true); });
	headless::KeyDown(window, " ");
	EXPECT_EQ(Log(right), (Lines{"key   mods 0"}));
	testsupport::WithLock(window, [&] {
		EXPECT_TRUE(right->IsFocus());
		EXPECT_FALSE(left->IsFocus());
		EXPECT_EQ(window->CurrentFocus(), right);
	});
}

TEST_F(InputTest, ShortcutsComeBeforeTheFocusViewAndCommandCopyPasteBecomeMessages)
{
	const uint32 ctrl = B_COMMAND_KEY | B_CONTROL_KEY;
	headless::KeyDown(window, "C", ctrl | B_SHIFT_KEY);  // Ctrl+Shift+C: the shortcut
	headless::KeyDown(window, "c", ctrl);                // Ctrl+C: copy
	headless::KeyDown(window, "v", ctrl);                // Ctrl+V: paste
	headless::KeyDown(window, "V", ctrl | B_SHIFT_KEY);  // no such shortcut: the view's key
	headless::KeyDown(window, "c", B_SHIFT_KEY);         // no Command: a plain key
	EXPECT_EQ(Log(left), (Lines{"copy", "paste", "key V mods " + std::to_string(ctrl | B_SHIFT_KEY),
		"key c mods 1"}));
	// The shortcut's message is posted while the key is handled, so it may queue up behind the
	// marker Log waited for: wait once more.
	EXPECT_EQ(headless::WaitIdle(window), B_OK);
	testsupport::WithLock(window, [&] { EXPECT_EQ(window->log, (Lines{"shortcut"})); });
}

TEST_F(InputTest, MouseGoesToTheViewUnderThePointerInItsCoordinates)
{
	headless::MouseDown(window, BPoint(60, 10));
	headless::MouseUp(window, BPoint(20, 30));  // no mask: the release goes where the pointer is
	EXPECT_EQ(Log(right), (Lines{"down 10,10"}));
	EXPECT_EQ(Log(left), (Lines{"up 20,30"}));
}

TEST_F(InputTest, AMaskedDragKeepsEveryMoveOutsideTheViewAndTheWindow)
{
	testsupport::WithLock(window, [&] { left->maskOnDown = true; });
	headless::MouseDown(window, BPoint(10, 10));
	ASSERT_EQ(headless::WaitIdle(window), B_OK);
	const BPoint path[] = {BPoint(30, 10), BPoint(70, 20), BPoint(150, 40), BPoint(-20, -5)};
	for (BPoint p : path) {
		headless::MouseMove(window, p, B_PRIMARY_MOUSE_BUTTON);
		ASSERT_EQ(headless::WaitIdle(window), B_OK);
	}
	EXPECT_TRUE(display::HeadlessBackend::Instance()->IsCaptured(window));
	headless::MouseUp(window, BPoint(80, 30));
	EXPECT_EQ(Log(left), (Lines{"down 10,10", "up 80,30"}));
	EXPECT_FALSE(display::HeadlessBackend::Instance()->IsCaptured(window));
	testsupport::WithLock(window, [&] {
		ASSERT_EQ(left->moves.size(), 4u);
		for (size_t i = 0; i < 4; i++)
			EXPECT_EQ(left->moves[i], path[i]);
		EXPECT_TRUE(right->moves.empty());
		left->moves.clear();
	});
	// After the release moves go to the view under the pointer again.
	headless::MouseMove(window, BPoint(70, 20));
	ASSERT_EQ(headless::WaitIdle(window), B_OK);
	testsupport::WithLock(window, [&] {
		EXPECT_TRUE(left->moves.empty());
		EXPECT_EQ(right->moves.size(), 1u);
	});
}

TEST_F(InputTest, QueuedMovesAreCoalescedToTheLatestWithoutReordering)
{
	ASSERT_TRUE(window->Lock());  // hold the window so the events queue up
	// The loop may already hold the next message while it waits for the lock: give it one.
	window->PostMessage(four_char_code("noop"));
	headless::MouseMove(window, BPoint(10, 1));
	headless::MouseMove(window, BPoint(10, 2));
	headless::MouseMove(window, BPoint(10, 3));
	headless::MouseDown(window, BPoint(10, 4));
	headless::MouseMove(window, BPoint(10, 5), B_PRIMARY_MOUSE_BUTTON);
	headless::MouseMove(window, BPoint(10, 6), B_PRIMARY_MOUSE_BUTTON);
	window->Unlock();
	EXPECT_EQ(Log(left), (Lines{"down 10,4"}));
	testsupport::WithLock(window, [&] {
		ASSERT_EQ(left->moves.size(), 2u);
		EXPECT_EQ(left->moves[0], BPoint(10, 3));
		EXPECT_EQ(left->moves[1], BPoint(10, 6));
	});
}

TEST_F(InputTest, DroppedFilesArriveAsOneMessageWithEveryPathAtTheViewUnderThePointer)
{
	headless::DropFiles(window, BPoint(75, 25), {"/tmp/a.wav", "/tmp/b c.aiff"});
	EXPECT_EQ(Log(right), (Lines{"ref /tmp/a.wav", "ref /tmp/b c.aiff"}));
	EXPECT_TRUE(Log(left).empty());
}

TEST_F(InputTest, ActivationReachesTheWindowAndItsViews)
{
	headless::SetActive(window, true);
	headless::SetActive(window, true);  // no change, no call
	headless::SetActive(window, false);
	headless::SetActive(window, true);
	EXPECT_EQ(Log(left), (Lines{"activated", "deactivated", "activated"}));
	testsupport::WithLock(window, [&] { EXPECT_TRUE(window->IsActive()); });
}

TEST_F(InputTest, TheCloseButtonAsksTheWindowToQuit)
{
	headless::PressCloseButton(window);
	ASSERT_EQ(headless::WaitIdle(window), B_OK);
	testsupport::WithLock(window, [&] {
		EXPECT_EQ(window->quitAsked, 1);
		window->allowQuit = true;
	});
	headless::PressCloseButton(window);
	EXPECT_TRUE(testsupport::WaitFor([&] { return !BLooper::IsAlive(window); }));
	window = nullptr;
}

TEST_F(InputTest, MessagesFromAnywhereCannotMoveTheWindowOrSendNonsensePositions)
{
	const float nan = std::numeric_limits<float>::quiet_NaN();
	BMessage moved(B_WINDOW_MOVED);
	moved.AddPoint("where", BPoint(nan, nan));
	window->PostMessage(&moved);
	BMessage movedFar(B_WINDOW_MOVED);
	movedFar.AddPoint("where", BPoint(5, 5));
	window->PostMessage(&movedFar);
	testsupport::WithLock(window, [&] { left->maskOnDown = true; });
	headless::MouseDown(window, BPoint(10, 10));
	headless::MouseMove(window, BPoint(nan, 3), B_PRIMARY_MOUSE_BUTTON);
	headless::MouseMove(window, BPoint(1e30f, 3), B_PRIMARY_MOUSE_BUTTON);
	BMessage noWhere(B_MOUSE_DOWN);
	window->PostMessage(&noWhere);
	EXPECT_EQ(Log(left), (Lines{"down 10,10"}));
	testsupport::WithLock(window, [&] {
		EXPECT_EQ(window->Frame(), BRect(200, 200, 299, 249));
		EXPECT_TRUE(left->moves.empty());
		window->MoveTo(BPoint(nan, 0));
		EXPECT_EQ(window->Frame(), BRect(200, 200, 299, 249));
	});
}

// #pragma mark - focus

namespace {

// A window whose views, in tree order, are: "plain" (not navigable), "first" (navigable), and
// a plain "group" holding "second" (navigable) and "hidden" (navigable, hidden).
class FocusTest : public RoutingTest {
protected:
	void SetUp() override
	{
		window = new RoutingWindow();
		plain = new InputView(BRect(0, 0, 29, 49), "plain");
		first = new InputView(BRect(30, 0, 59, 49), "first");
		group = new InputView(BRect(60, 0, 99, 49), "group");
		second = new InputView(BRect(0, 0, 19, 49), "second");
		hidden = new InputView(BRect(20, 0, 39, 49), "hidden");
		for (InputView* v : {first, second, hidden})
			v->SetFlags(v->Flags() | B_NAVIGABLE);
		window->AddChild(plain);
		window->AddChild(first);
		window->AddChild(group);
		group->AddChild(second);
		group->AddChild(hidden);
		hidden->Hide();
	}
	BView* Focus()
	{
		BView* focus = nullptr;
		EXPECT_EQ(headless::WaitIdle(window), B_OK);
		testsupport::WithLock(window, [&] { focus = window->CurrentFocus(); });
		return focus;
	}

	InputView* plain = nullptr;
	InputView* first = nullptr;
	InputView* group = nullptr;
	InputView* second = nullptr;
	InputView* hidden = nullptr;
};

}  // namespace

TEST_F(FocusTest, TheFirstActivationFocusesTheFirstNavigableViewWhenNoneHasTheFocus)
{
	ASSERT_TRUE(testsupport::ShowAndWait(window));
	EXPECT_EQ(Focus(), nullptr);  // shown, not yet active
	headless::SetActive(window, true);
	EXPECT_EQ(Focus(), first);
	// Later activations leave the focus where it is, also without one.
	testsupport::WithLock(window, [&] { first->MakeFocus(false); });
	headless::SetActive(window, false);
	headless::SetActive(window, true);
	EXPECT_EQ(Focus(), nullptr);
}

TEST_F(FocusTest, AFocusGivenBeforeTheFirstActivationIsKept)
{
	testsupport::WithLock(window, [&] { plain->MakeFocus(true); });
	ASSERT_TRUE(testsupport::ShowAndWait(window));
	headless::SetActive(window, true);
	EXPECT_EQ(Focus(), plain);
}

TEST_F(FocusTest, TabAndShiftTabMoveAmongTheShownNavigableViews)
{
	ASSERT_TRUE(testsupport::ShowAndWait(window));
	testsupport::WithLock(window, [&] { plain->MakeFocus(true); });
	struct Step {
		uint32 modifiers;
		BView* focus;
	};
	const Step steps[] = {
		{0, first},             // from a view that is not navigable: the next one after it
		{0, second},            // into the group
		{0, first},             // past the hidden view, round to the start
		{B_SHIFT_KEY, second},  // backwards, round to the end
		{B_SHIFT_KEY, first},
	};
	for (const Step& step : steps) {
		headless::KeyDown(window, "\t", step.modifiers);
		EXPECT_EQ(Focus(), step.focus) << "modifiers " << step.modifiers;
	}
	// Navigation keys do not reach the views; Ctrl+Tab is an ordinary key of the focus view.
	headless::KeyDown(window, "\t", B_COMMAND_KEY | B_CONTROL_KEY);
	EXPECT_EQ(Focus(), first);
	EXPECT_EQ(Log(first), (Lines{"key \t mods " + std::to_string(B_COMMAND_KEY | B_CONTROL_KEY)}));
	EXPECT_TRUE(Log(second).empty());
}

TEST_F(FocusTest, AClickOnANavigableViewMakesItTheFocus)
{
	ASSERT_TRUE(testsupport::ShowAndWait(window));
	headless::MouseDown(window, BPoint(65, 10));
	headless::MouseUp(window, BPoint(65, 10));
	EXPECT_EQ(Focus(), second);
	EXPECT_EQ(Log(second), (Lines{"down 5,10", "up 5,10"}));
	// A click elsewhere leaves the focus alone.
	headless::MouseDown(window, BPoint(10, 10));
	headless::MouseUp(window, BPoint(10, 10));
	EXPECT_EQ(Focus(), second);
}

TEST_F(FocusTest, AKeyAViewDoesNotUseGoesOnToItsParent)
{
	ASSERT_TRUE(testsupport::ShowAndWait(window));
	BView* inner = nullptr;
	testsupport::WithLock(window, [&] {
		// A plain BView uses no keys.
		inner = new BView(BRect(0, 0, 9, 9), "inner", B_FOLLOW_NONE, B_WILL_DRAW);
		second->AddChild(inner);
		inner->MakeFocus(true);
	});
	headless::KeyDown(window, " ");
	EXPECT_EQ(Log(second), (Lines{"key   mods 0"}));
}
