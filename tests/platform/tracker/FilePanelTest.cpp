// The open panel: listing (folders first, sorted), navigation, single and multiple selection
// with mouse and keys, confirming with all chosen refs, cancelling, remembering the folder.
#include <Alert.h>
#include <AppDefs.h>
#include <FilePanel.h>
#include <Looper.h>
#include <View.h>

#include "FilePanelList.h"
#include "FilePanelNameField.h"
#include "FilePanelWindow.h"
#include "TypedPath.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>

#include "TestSupport.h"

using namespace testsupport;

namespace {

// Stands in as the target that the panels report to. MessageReceived runs in the looper's own
// thread while the tests read from theirs, so both sides take the mutex. Nothing is filtered:
// whatever reaches this looper is counted, so an empty list means that the panel sent nothing at
// all.
class Recorder : public BLooper {
public:
	Recorder() : BLooper("recorder") {}
	void MessageReceived(BMessage* message) override
	{
		std::lock_guard<std::mutex> lock(mutex);
		// The looper keeps ownership of the message it dispatches, so a copy is stored.
		messages.push_back(*message);
	}
	std::vector<BMessage> Messages()
	{
		std::lock_guard<std::mutex> lock(mutex);
		return messages;
	}
	std::mutex mutex;
	std::vector<BMessage> messages;
};

// Walks the indexed "refs" field until FindRef fails. The paths keep the order they have in the
// message, and a message without refs gives an empty vector.
std::vector<std::string> RefPaths(const BMessage& message)
{
	std::vector<std::string> paths;
	entry_ref ref;
	for (int32 i = 0; message.FindRef("refs", i, &ref) == B_OK; i++)
		paths.push_back(ref.path());
	return paths;
}

// Gives each test a temporary folder of its own, a running recorder and room for one panel. The
// body opens the panel itself, then drives its window with synthetic input and reads its state
// back under the window's lock.
class FilePanelTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		// mkdtemp writes the final name over the X's, so this has to be a writable array and not a
		// pointer to a literal.
		char pattern[] = "/tmp/klapo-panel-XXXXXX";
		ASSERT_NE(mkdtemp(pattern), nullptr);
		root = pattern;
		// The names are given out of sorted order, so the listing a test expects is not simply the
		// order of creation.
		for (const char* folder : {"beta", "Alpha", "gamma"})
			mkdir((root + "/" + folder).c_str(), 0755);
		// Comes after the folders because kick.wav goes into beta. The dot file is there to be
		// left out of listings.
		for (const char* file : {"b.wav", "A.wav", "c.txt", ".hidden", "beta/kick.wav"})
			std::ofstream(root + "/" + file) << "x";
		// Made with new because a looper deletes itself when it quits.
		recorder = new Recorder;
		recorder->Run();
	}

	void TearDown() override
	{
		// The panel goes before the recorder, so its target is still there while it shuts down. A
		// test that opened no panel leaves a null pointer here, which delete ignores.
		delete panel;
		// Quit must be called with the looper locked, and it also frees the object, so no delete
		// follows.
		recorder->Lock();
		recorder->Quit();
		std::string command = "rm -rf '" + root + "'";
		EXPECT_EQ(system(command.c_str()), 0);
	}

	void Open(bool multiple = true)
	{
		BMessenger target(recorder);
		panel = new BFilePanel(B_OPEN_PANEL, &target, nullptr, 0, multiple);
		ASSERT_EQ(panel->SetPanelDirectory(root.c_str()), B_OK);
		panel->Show();
		// The cast is unchecked: the helpers rely on the panel's window being a FilePanelWindow.
		// The pointer is borrowed and is good only as long as the panel.
		window = static_cast<FilePanelWindow*>(panel->Window());
		ASSERT_EQ(headless::WaitIdle(window), B_OK);
		ASSERT_TRUE(panel->IsShowing());
	}

	// Copies the names while the window is locked, because its thread may rebuild the entries. The
	// result can then be compared without holding the lock.
	std::vector<std::string> Listing()
	{
		std::vector<std::string> names;
		EXPECT_TRUE(WithLock(window, [&] {
			for (int32 i = 0; i < window->CountEntries(); i++)
				names.push_back(window->EntryAt(i)->name);
		}));
		return names;
	}

	std::string Directory()
	{
		std::string path;
		EXPECT_TRUE(WithLock(window, [&] { path = window->Directory(); }));
		return path;
	}

	// Clicks the row of `name` with the given modifiers.
	void ClickEntry(const char* name, uint32 mods = 0, int32 clicks = 1)
	{
		BRect row;
		// An invalid frame ends the click here with the entry's name in the failure, instead of
		// pressing at a meaningless point.
		ASSERT_TRUE(WithLock(window, [&] { row = window->RowFrame(window->IndexOf(name)); }));
		ASSERT_TRUE(row.IsValid()) << name;
		BPoint where(row.left + 10, (row.top + row.bottom) / 2);
		// The click count goes with the press alone: 2 makes this press the second one of a double
		// click. The modifiers are held for both press and release.
		ASSERT_EQ(headless::MouseDown(window, where, B_PRIMARY_MOUSE_BUTTON, mods, clicks), B_OK);
		ASSERT_EQ(headless::MouseUp(window, where, mods), B_OK);
		ASSERT_EQ(headless::WaitIdle(window), B_OK);
	}

	// Sends the whole string as one key press, so a character of several UTF-8 bytes, or a text
	// such as "my ", arrives in one piece. Waiting for the window makes its state ready to check
	// on return.
	void Type(const char* text)
	{
		ASSERT_EQ(headless::KeyPress(window, text), B_OK);
		ASSERT_EQ(headless::WaitIdle(window), B_OK);
	}

	void Key(char key, uint32 mods = 0)
	{
		// Keys such as B_ENTER are single bytes; the zero makes a string of them for KeyPress.
		char bytes[2] = {key, 0};
		ASSERT_EQ(headless::KeyPress(window, bytes, mods), B_OK);
		ASSERT_EQ(headless::WaitIdle(window), B_OK);
	}

	// Returns the selected names in the order of the list, not in the order in which they were
	// clicked.
	std::vector<std::string> Selected()
	{
		std::vector<std::string> names;
		EXPECT_TRUE(WithLock(window, [&] {
			for (int32 i = 0; i < window->CountEntries(); i++) {
				if (window->EntryAt(i)->selected)
					names.push_back(window->EntryAt(i)->name);
			}
		}));
		return names;
	}

	// As a member it is built before SetUp and destroyed after TearDown, so the application object
	// is there for the whole life of the panels and loopers.
	TestApp app;
	std::string root;
	Recorder* recorder = nullptr;
	BFilePanel* panel = nullptr;
	FilePanelWindow* window = nullptr;
};

TEST_F(FilePanelTest, ListsFoldersFirstThenFilesEachSortedWithoutHiddenEntries)
{
	Open();
	// ".." leads the list and kick.wav is absent, since only the folder itself is listed and not
	// what lies in its subfolders.
	EXPECT_EQ(Listing(), (std::vector<std::string>{"..", "Alpha", "beta", "gamma", "A.wav",
		"b.wav", "c.txt"}));
	// The rows are drawn: grey text on black.
	headless::Image image;
	ASSERT_EQ(headless::ReadPixels(window, window->Bounds(), &image), B_OK);
	int32 grey = 0;
	for (const rgb_color& c : image.pixels)
		grey += c.red == c.green && c.green == c.blue && c.red > 120;
	EXPECT_GT(grey, 100);
	headless::WritePNG(window, (ArtifactDir() + "/file-panel.png").c_str());
}

TEST_F(FilePanelTest, NavigatesIntoAFolderAndBackUp)
{
	Open();
	ClickEntry("beta", 0, 1);
	// The press before this one had a count of 1, so the two arrive as a real double click does.
	ClickEntry("beta", 0, 2);  // double click opens it
	EXPECT_EQ(Directory(), root + "/beta");
	EXPECT_EQ(Listing(), (std::vector<std::string>{"..", "kick.wav"}));

	// Going up selects the folder just left, which lets the Enter below open beta again without
	// another click.
	Key(B_BACKSPACE);
	EXPECT_EQ(Directory(), root);
	EXPECT_EQ(Selected(), (std::vector<std::string>{"beta"})) << "the folder we came from";

	Key(B_ENTER);  // Enter on a selected folder opens it too
	EXPECT_EQ(Directory(), root + "/beta");
	ClickEntry("..", 0, 1);
	Key(B_ENTER);
	EXPECT_EQ(Directory(), root);
	// Moving between folders chooses nothing, so the target must not have heard of it.
	EXPECT_TRUE(recorder->Messages().empty());
}

TEST_F(FilePanelTest, MultipleSelectionSendsEveryChosenFileAndHides)
{
	Open();
	ClickEntry("A.wav");
	ClickEntry("c.txt", B_SHIFT_KEY);                   // range A.wav .. c.txt
	ClickEntry("b.wav", B_COMMAND_KEY | B_CONTROL_KEY);  // Ctrl-click takes b.wav out
	ClickEntry("gamma", B_COMMAND_KEY | B_CONTROL_KEY);  // a folder is not a file to choose
	// The selection goes from A.wav to A.wav, b.wav, c.txt, then loses b.wav and gains gamma.
	// Folders are listed first, so gamma leads although it was clicked last.
	EXPECT_EQ(Selected(), (std::vector<std::string>{"gamma", "A.wav", "c.txt"}));
	Key(B_ENTER);

	// The recorder stores the message in its own thread, so it may arrive a little after the key
	// was handled.
	ASSERT_TRUE(WaitFor([&] { return recorder->Messages().size() == 1; }));
	BMessage sent = recorder->Messages()[0];
	EXPECT_EQ(sent.what, (uint32)B_REFS_RECEIVED);
	// gamma was selected too, but only the files are sent.
	EXPECT_EQ(RefPaths(sent), (std::vector<std::string>{root + "/A.wav", root + "/c.txt"}));
	EXPECT_FALSE(panel->IsShowing());

	// Shown again: the same folder.
	panel->Show();
	ASSERT_EQ(headless::WaitIdle(window), B_OK);
	EXPECT_EQ(Directory(), root);
}

TEST_F(FilePanelTest, SingleSelectionKeepsOneFileAndKeysMoveIt)
{
	Open(false);
	ClickEntry("A.wav");
	// Without multiple selection Shift does not extend: the clicked file takes the place of A.wav.
	ClickEntry("c.txt", B_SHIFT_KEY);
	EXPECT_EQ(Selected(), (std::vector<std::string>{"c.txt"}));

	Key(B_UP_ARROW);
	EXPECT_EQ(Selected(), (std::vector<std::string>{"b.wav"}));
	Key(B_UP_ARROW, B_SHIFT_KEY);  // no extending without multiple selection
	EXPECT_EQ(Selected(), (std::vector<std::string>{"A.wav"}));
	// From A.wav the three presses lead to b.wav, then c.txt, and the third finds no entry below
	// it.
	Key(B_DOWN_ARROW);
	Key(B_DOWN_ARROW);
	Key(B_DOWN_ARROW);  // stays on the last entry
	EXPECT_EQ(Selected(), (std::vector<std::string>{"c.txt"}));

	// The "open" button confirms.
	BRect open;
	// Frame() is in the coordinates of the parent view, so this point hits the button only while
	// the parent starts at the window's own origin.
	ASSERT_TRUE(WithLock(window, [&] { open = window->FindView("openButton")->Frame(); }));
	BPoint where((open.left + open.right) / 2, (open.top + open.bottom) / 2);
	ASSERT_EQ(headless::MouseDown(window, where), B_OK);
	ASSERT_EQ(headless::MouseUp(window, where), B_OK);
	ASSERT_TRUE(WaitFor([&] { return recorder->Messages().size() == 1; }));
	EXPECT_EQ(RefPaths(recorder->Messages()[0]), (std::vector<std::string>{root + "/c.txt"}));
}

// Goes through the three ways of dismissing one and the same panel, showing it again in between.
// A.wav stays chosen at first, so a dismissal that confirmed by mistake would have something to
// send.
TEST_F(FilePanelTest, EscapeCancelButtonAndCloseButtonHideWithoutSending)
{
	Open();
	ClickEntry("A.wav");
	Key(B_ESCAPE);
	EXPECT_FALSE(panel->IsShowing());

	panel->Show();
	ASSERT_EQ(headless::WaitIdle(window), B_OK);
	BRect cancel;
	ASSERT_TRUE(WithLock(window, [&] { cancel = window->FindView("cancelButton")->Frame(); }));
	BPoint where((cancel.left + cancel.right) / 2, (cancel.top + cancel.bottom) / 2);
	ASSERT_EQ(headless::MouseDown(window, where), B_OK);
	ASSERT_EQ(headless::MouseUp(window, where), B_OK);
	// The button acts through a message that follows the click, so the panel may hide a moment
	// after the release.
	EXPECT_TRUE(WaitFor([&] { return !panel->IsShowing(); }));

	panel->Show();
	ASSERT_EQ(headless::WaitIdle(window), B_OK);
	ASSERT_EQ(headless::PressCloseButton(window), B_OK);
	ASSERT_TRUE(WaitFor([&] { return !panel->IsShowing(); }));
	// The window has to outlive its closing, as the same pointer is used again right below and by
	// a later Show().
	EXPECT_TRUE(BLooper::IsAlive(window)) << "closing only hides the panel";
	// Whatever the panel sent on its way out has reached the recorder once both are idle.
	ASSERT_EQ(headless::WaitIdle(window), B_OK);
	// The empty function queues behind the messages already posted to the recorder, so those have
	// been stored once it returns.
	ASSERT_TRUE(RunOnLooper(recorder, [] {}));
	EXPECT_TRUE(recorder->Messages().empty());
}

TEST_F(FilePanelTest, ABadFolderLeavesThePanelWhereItWas)
{
	Open();
	EXPECT_EQ(panel->SetPanelDirectory((root + "/c.txt").c_str()), B_NOT_A_DIRECTORY);
	EXPECT_EQ(panel->SetPanelDirectory((root + "/missing").c_str()), B_ENTRY_NOT_FOUND);
	// The cast selects the overload that takes a path, which a bare nullptr would not single out.
	EXPECT_EQ(panel->SetPanelDirectory((const char*)nullptr), B_BAD_VALUE);
	EXPECT_EQ(Directory(), root);
	entry_ref ref;
	// Asks through the panel's public call as well, so the panel and its window must agree on the
	// folder.
	panel->GetPanelDirectory(&ref);
	EXPECT_STREQ(ref.path(), root.c_str());
}

}  // namespace

namespace {

TEST_F(FilePanelTest, KeysScrollTheListToKeepTheSelectionInView)
{
	// Starting at 100 keeps the numbers three digits wide, so the order by name is also the order
	// by number and take139.wav comes last.
	for (int32 i = 0; i < 40; i++)
		std::ofstream(root + "/take" + std::to_string(100 + i) + ".wav") << "x";
	Open(false);
	Key(B_END);
	int32 last = -1;
	int32 top = -1;
	BRect row;
	// The index, the scroll position and the frame are read under one lock, so that they describe
	// the same moment.
	ASSERT_TRUE(WithLock(window, [&] {
		last = window->CountEntries() - 1;
		top = window->List()->TopIndex();
		row = window->RowFrame(last);
	}));
	EXPECT_EQ(Selected(), (std::vector<std::string>{"take139.wav"}));
	// A top row above 0 shows that the list has scrolled, and the valid frame below shows that it
	// scrolled far enough.
	EXPECT_GT(top, 0);
	EXPECT_TRUE(row.IsValid()) << "the selected row is on screen";

	Key(B_HOME);
	ASSERT_TRUE(WithLock(window, [&] { top = window->List()->TopIndex(); }));
	EXPECT_EQ(top, 0);
	// Home goes to the very first entry, which is ".." and not a file.
	EXPECT_EQ(Selected(), (std::vector<std::string>{".."}));
}

}  // namespace

// Uses the same files, recorder and cleanup as the open panel's tests. Its tests call OpenSave()
// in place of Open().
class SavePanelTest : public FilePanelTest {
protected:
	void OpenSave()
	{
		BMessenger target(recorder);
		panel = new BFilePanel(B_SAVE_PANEL, &target);
		ASSERT_EQ(panel->SetPanelDirectory(root.c_str()), B_OK);
		panel->Show();
		window = static_cast<FilePanelWindow*>(panel->Window());
		ASSERT_EQ(headless::WaitIdle(window), B_OK);
	}

	std::string Typed()
	{
		std::string text;
		EXPECT_TRUE(WithLock(window, [&] { text = window->SaveText(); }));
		return text;
	}

	// Presses button `index` of the alert that shows, once it shows (Escape presses "cancel",
	// Enter the default, "replace"); returns its text. An alert already answered may still be
	// on the list of windows for a moment, so each try looks for a showing one afresh.
	std::string AnswerAlert(int32 index)
	{
		std::string text;
		EXPECT_TRUE(WaitFor([&] {
			// Other windows, the panel's own among them, are in the list too; the cast gives null
			// for those and they are passed over.
			for (BWindow* each : headless::Windows()) {
				BAlert* alert = dynamic_cast<BAlert*>(each);
				bool showing = false;
				// Visibility and text are read together under the alert's lock. When the alert has
				// gone meanwhile WithLock fails, and the search moves on to the next window.
				if (alert != nullptr && WithLock(alert, [&] {
						showing = !alert->IsHidden();
						text = alert->Text();
					}) && showing
					&& headless::KeyDown(alert, index == 0 ? "\x1b" : "\n") == B_OK) {
					// The alert goes on the key going down; its key up may find no window.
					headless::KeyUp(alert, index == 0 ? "\x1b" : "\n");
					return true;
				}
			}
			// Makes WaitFor look again, since the alert may not be up yet.
			return false;
		}));
		return text;
	}
};

TEST_F(SavePanelTest, TypedNameIsSentWithTheFolderAndTheNameFieldHasTheFocus)
{
	OpenSave();
	// Typed with no click beforehand, which works only if the field has the focus from the start.
	// The text runs son, sonn, son, then the accented letter comes and goes, and "g" completes
	// "song".
	Type("s");
	Type("o");
	Type("n");
	Type("n");
	Key(B_BACKSPACE);
	Type("\xc3\xa9");  // UTF-8: one character, taken back whole below
	Key(B_BACKSPACE);
	Type("g");
	EXPECT_EQ(Typed(), "song");
	Key(B_ENTER);

	ASSERT_TRUE(WaitFor([&] { return recorder->Messages().size() == 1; }));
	BMessage sent = recorder->Messages()[0];
	EXPECT_EQ(sent.what, (uint32)B_SAVE_REQUESTED);
	entry_ref folder;
	// The folder and the name travel apart: a ref in "directory" and a plain string in "name",
	// with no file made by the panel.
	ASSERT_EQ(sent.FindRef("directory", &folder), B_OK);
	EXPECT_EQ(std::string(folder.path()), root);
	const char* name = nullptr;
	ASSERT_EQ(sent.FindString("name", &name), B_OK);
	EXPECT_EQ(std::string(name), "song");
	EXPECT_FALSE(panel->IsShowing());
}

TEST_F(SavePanelTest, AnExistingFileIsReplacedOnlyWhenTheUserAgrees)
{
	OpenSave();
	ClickEntry("b.wav");  // a file's name is offered
	EXPECT_EQ(Typed(), "b.wav");
	// The list has the focus: Enter saves under the offered name, once the alert is answered
	// (the panel waits for it, so no waiting for the panel here).
	ASSERT_EQ(headless::KeyPress(window, "\n"), B_OK);
	EXPECT_EQ(AnswerAlert(0), "replace b.wav?");
	ASSERT_EQ(headless::WaitIdle(window), B_OK);
	// Refusing leaves the panel open with its name in place, so the next Enter asks the same
	// question again.
	EXPECT_TRUE(recorder->Messages().empty());
	EXPECT_TRUE(panel->IsShowing());

	ASSERT_EQ(headless::KeyPress(window, "\n"), B_OK);
	EXPECT_EQ(AnswerAlert(1), "replace b.wav?");
	ASSERT_TRUE(WaitFor([&] { return recorder->Messages().size() == 1; }));
	BMessage sent = recorder->Messages()[0];
	const char* name = nullptr;
	ASSERT_EQ(sent.FindString("name", &name), B_OK);
	EXPECT_EQ(std::string(name), "b.wav");
}

TEST_F(SavePanelTest, AFolderNameOpensTheFolderAndEscapeCancels)
{
	OpenSave();
	Type("b");
	Type("e");
	Type("t");
	Type("a");
	Key(B_ENTER);
	// The typed name is that of a folder made in SetUp, so Enter goes into it instead of saving,
	// and the field is emptied for a new name.
	EXPECT_EQ(Directory(), root + "/beta");
	EXPECT_EQ(Typed(), "");
	Key(B_ESCAPE);
	EXPECT_FALSE(panel->IsShowing());
	EXPECT_TRUE(recorder->Messages().empty());
}

namespace {

// A panel that records what it is asked to preview.
class PreviewPanel : public BFilePanel {
public:
	explicit PreviewPanel(BMessenger* target) : BFilePanel(B_OPEN_PANEL, target) {}
	// The window has to end while this class is still whole. Its thread may call the hooks below,
	// and after this destructor their mutex and vector are gone.
	~PreviewPanel() override { QuitPanelWindow(); }
	void PreviewRequested(const entry_ref* ref) override
	{
		std::lock_guard<std::mutex> lock(mutex);
		// Keeps the path as a string, so nothing depends on the ref after the call.
		previews.push_back(ref->path());
	}
	void SelectionChanged() override
	{
		std::lock_guard<std::mutex> lock(mutex);
		selectionChanges++;
	}
	// Guards both fields below: the window's side writes them while the test reads.
	std::mutex mutex;
	std::vector<std::string> previews;
	int32 selectionChanges = 0;
};

// Lists files whose names end in ".wav".
class WavFilter : public BRefFilter {
public:
	bool Filter(const entry_ref* ref, BNode*, struct stat* st, const char*) override
	{
		std::string path = ref->path();
		// Folders pass, so the user can still walk through them. The ending is compared with its
		// case at the end of the full path, and the size check keeps size() - 4 from going below
		// zero.
		return S_ISDIR(st->st_mode) || (path.size() > 4 && path.substr(path.size() - 4) == ".wav");
	}
};

TEST_F(FilePanelTest, TypingFindsTheFirstEntryStartingWithWhatWasTyped)
{
	Open(false);
	struct Step {
		const char* key;
		const char* selected;  // after the key
		const char* typed;     // what the next key extends
	};
	// The rows build on each other: each starts from the selection and typed text that the one
	// before left behind. After "b.w", the key "g" is tried as "b.wg", which fits nothing, and
	// then alone as "g", which finds gamma.
	const Step steps[] = {
		{"b", "beta", "b"},
		{".", "b.wav", "b."},    // folders and files alike, in the list's order
		{"w", "b.wav", "b.w"},
		{"z", "b.wav", "b.w"},   // matches nothing, alone or after the rest: nothing changes
		{"g", "gamma", "g"},     // matches nothing after "b.w", so it starts afresh
		{"A", "gamma", "gA"},    // ASCII case does not count
		{"C", "c.txt", "C"},
		{"a", "Alpha", "a"},
		{".", "A.wav", "a."},
		{"\xc3\xa9", "A.wav", "a."},
	};
	for (const Step& step : steps) {
		Type(step.key);
		EXPECT_EQ(Selected(), (std::vector<std::string>{step.selected})) << "after " << step.key;
		std::string typed;
		// The selection alone would not tell "b" from "b.w" where both lead to one entry, so the
		// remembered text is checked as well.
		ASSERT_TRUE(WithLock(window, [&] { typed = window->TypedAhead(); }));
		EXPECT_EQ(typed, step.typed) << "after " << step.key;
	}
	// Moving the selection otherwise starts the typing afresh.
	Key(B_UP_ARROW);
	Type("c");
	EXPECT_EQ(Selected(), (std::vector<std::string>{"c.txt"}));
	EXPECT_TRUE(recorder->Messages().empty());
}

TEST_F(FilePanelTest, TheMouseWheelScrollsTheListThreeRowsANotch)
{
	for (int32 i = 0; i < 40; i++)
		std::ofstream(root + "/take" + std::to_string(100 + i) + ".wav") << "x";
	Open(false);
	// Posts a real wheel message, waits until it is handled and returns the index of the top row,
	// so each check below starts from where the last one ended.
	auto wheel = [&](float notches) {
		BMessage message(B_MOUSE_WHEEL_CHANGED);
		message.AddFloat("be:wheel_delta_x", 0);
		message.AddFloat("be:wheel_delta_y", notches);
		EXPECT_EQ(window->PostMessage(&message), B_OK);
		EXPECT_EQ(headless::WaitIdle(window), B_OK);
		int32 top = -1;
		EXPECT_TRUE(WithLock(window, [&] { top = window->List()->TopIndex(); }));
		return top;
	};
	int32 lastTop = 0;
	ASSERT_TRUE(WithLock(window, [&] {
		// The lowest place the list can scroll to, with the last entry in the bottom row. There
		// are 47 entries here, so 20 visible rows would give 27.
		lastTop = window->CountEntries() - window->List()->VisibleRows();
	}));
	// Two notches of three rows give 6 and one back gives 3. Five back would be -12 and stop at 0,
	// and 1000 forward stops at lastTop.
	EXPECT_EQ(wheel(2), 6);
	EXPECT_EQ(wheel(-1), 3);
	EXPECT_EQ(wheel(-5), 0);
	EXPECT_EQ(wheel(1000), lastTop);
	// A delta that is not a number must leave the position alone.
	EXPECT_EQ(wheel(std::nanf("")), lastTop);
	EXPECT_TRUE(Selected().empty()) << "the wheel scrolls without selecting";
}

TEST_F(FilePanelTest, AFilterHidesWhatItRefusesUntilTheUserAsksForAll)
{
	Open();
	auto button_shown = [&](const char* name) {
		bool shown = false;
		EXPECT_TRUE(WithLock(window, [&] { shown = !window->FindView(name)->IsHidden(); }));
		return shown;
	};
	EXPECT_FALSE(button_shown("showAllButton")) << "nothing to show without a filter";
	EXPECT_FALSE(button_shown("playButton"));

	WavFilter filter;
	panel->SetRefFilter(&filter);
	// c.txt is gone while the folders stay, as the filter lets them through.
	EXPECT_EQ(Listing(), (std::vector<std::string>{"..", "Alpha", "beta", "gamma", "A.wav",
		"b.wav"}));
	ASSERT_TRUE(button_shown("showAllButton"));
	panel->SetPreviewEnabled(true);
	ASSERT_EQ(headless::WaitIdle(window), B_OK);
	headless::WritePNG(window, (ArtifactDir() + "/file-panel-filtered.png").c_str());
	panel->SetPreviewEnabled(false);

	auto press = [&](const char* name) {
		BRect frame;
		ASSERT_TRUE(WithLock(window, [&] {
			BView* view = window->FindView(name);
			// Converted from the button's own bounds, which gives the right point however deeply
			// the button is nested in other views.
			frame = view->ConvertToWindow(view->Bounds());
		}));
		BPoint where((frame.left + frame.right) / 2, (frame.top + frame.bottom) / 2);
		ASSERT_EQ(headless::MouseDown(window, where), B_OK);
		ASSERT_EQ(headless::MouseUp(window, where), B_OK);
		// Once the click is handled, the message the button sent is queued behind it.
		ASSERT_EQ(headless::WaitIdle(window), B_OK);
		ASSERT_EQ(headless::WaitIdle(window), B_OK);
	};
	press("showAllButton");
	EXPECT_EQ(Listing(), (std::vector<std::string>{"..", "Alpha", "beta", "gamma", "A.wav",
		"b.wav", "c.txt"}));
	bool showsAll = false;
	ASSERT_TRUE(WithLock(window, [&] { showsAll = window->ShowsAll(); }));
	EXPECT_TRUE(showsAll);
	// The button is a toggle: the second press applies the filter again, so c.txt drops off and
	// b.wav is last.
	press("showAllButton");
	EXPECT_EQ(Listing().back(), "b.wav");
	// The filter is a local of this test while the panel lives until TearDown, so it is taken off
	// before it goes out of scope.
	panel->SetRefFilter(nullptr);
	EXPECT_FALSE(button_shown("showAllButton"));
}

TEST_F(FilePanelTest, SpaceOrPlayAsksToPreviewTheSelectedFileOnly)
{
	BMessenger target(recorder);
	PreviewPanel* previewing = new PreviewPanel(&target);
	// Hands the panel to the fixture, whose TearDown deletes it through the base pointer. The
	// destructor is virtual, so PreviewPanel's own still runs.
	panel = previewing;
	ASSERT_EQ(panel->SetPanelDirectory(root.c_str()), B_OK);
	panel->Show();
	window = static_cast<FilePanelWindow*>(panel->Window());
	ASSERT_EQ(headless::WaitIdle(window), B_OK);

	ClickEntry("A.wav");
	Key(' ');  // previews are off
	panel->SetPreviewEnabled(true);
	Key(' ');
	ClickEntry("gamma");
	Key(' ');  // a folder is not played
	ClickEntry("b.wav");
	BRect play;
	ASSERT_TRUE(WithLock(window, [&] {
		BView* button = window->FindView("playButton");
		EXPECT_FALSE(button->IsHidden());
		play = button->ConvertToWindow(button->Bounds());
	}));
	BPoint where((play.left + play.right) / 2, (play.top + play.bottom) / 2);
	ASSERT_EQ(headless::MouseDown(window, where), B_OK);
	ASSERT_EQ(headless::MouseUp(window, where), B_OK);
	// The button's message comes after the click.
	ASSERT_TRUE(WaitFor([&] {
		std::lock_guard<std::mutex> lock(previewing->mutex);
		// Two is the full count: A.wav by Space and b.wav by the button. The Space before previews
		// were enabled and the one on gamma add nothing.
		return previewing->previews.size() == 2;
	}));

	// Held to the end of the body and released before TearDown deletes the panel with its mutex.
	std::lock_guard<std::mutex> lock(previewing->mutex);
	EXPECT_EQ(previewing->previews, (std::vector<std::string>{root + "/A.wav", root + "/b.wav"}));
	// The three are A.wav, gamma and b.wav; the keys and the play button left the selection as it
	// was.
	EXPECT_EQ(previewing->selectionChanges, 3) << "each click told the panel";
	EXPECT_TRUE(recorder->Messages().empty()) << "previewing chooses nothing";
}

}  // namespace

TEST_F(SavePanelTest, AProposedNameHasItsStemSelectedSoTypingKeepsTheEnding)
{
	OpenSave();
	// Single key bytes made into strings, so that they can stand beside ordinary text in the key
	// lists below.
	const char left[] = {B_LEFT_ARROW, 0};
	const char right[] = {B_RIGHT_ARROW, 0};
	const char home[] = {B_HOME, 0};
	const char end[] = {B_END, 0};
	const char backspace[] = {B_BACKSPACE, 0};
	const char del[] = {B_DELETE, 0};
	struct Edit {
		const char* proposed;
		std::vector<std::string> keys;
		const char* result;
		int32 caret;
	};
	// Right and left first collapse the selected stem to its end or start: right puts the caret at
	// 8 and "2" moves it to 9, left puts it at 0 and "my " moves it to 3. After end, five
	// backspaces leave "untitled.", nine long, and "wav" brings the caret to 12.
	const Edit edits[] = {
		{"untitled.klapo", {"g", "r", "o", "o", "v", "e"}, "groove.klapo", 6},
		{"take.one.wav", {"x"}, "x.wav", 1},           // the last ending only
		{"untitled", {"x"}, "x", 1},                  // no ending: all of it
		{".profile", {"x"}, "x", 1},                  // a leading dot is no ending
		{"untitled.klapo", {backspace}, ".klapo", 0},  // the stem goes, the ending stays
		{"untitled.klapo", {del, "a"}, "a.klapo", 1},
		{"untitled.klapo", {right, "2"}, "untitled2.klapo", 9},
		{"untitled.klapo", {left, "my "}, "my untitled.klapo", 3},
		{"untitled.klapo", {end, backspace, backspace, backspace, backspace, backspace, "wav"},
			"untitled.wav", 12},
		{"untitled.klapo", {home, del}, "ntitled.klapo", 0},
		{"s\xc3\xa9.klapo", {right, backspace}, "s.klapo", 1},  // one character, both bytes
	};
	panel->SetSaveText("untitled.klapo");
	ASSERT_EQ(headless::WaitIdle(window), B_OK);
	headless::WritePNG(window, (ArtifactDir() + "/save-panel-stem.png").c_str());
	for (const Edit& edit : edits) {
		// Proposing a name replaces the text and selects the stem anew, so the edits do not affect
		// each other and one panel serves them all.
		panel->SetSaveText(edit.proposed);
		for (const std::string& key : edit.keys)
			Type(key.c_str());
		int32 start = -1, stop = -1;
		ASSERT_TRUE(WithLock(window, [&] {
			start = window->NameField()->SelectionStart();
			stop = window->NameField()->SelectionEnd();
		}));
		EXPECT_EQ(Typed(), edit.result) << edit.proposed;
		EXPECT_EQ(start, edit.caret) << edit.proposed;
		EXPECT_EQ(stop, edit.caret) << edit.proposed << ": typing leaves nothing selected";
	}

	// A file picked in the list is proposed the same way.
	ClickEntry("b.wav");
	BRect field;  // a click gives the name field the keys again
	ASSERT_TRUE(WithLock(window, [&] { field = window->NameField()->Frame(); }));
	ASSERT_EQ(headless::MouseDown(window, BPoint(field.left + 4, field.top + 4)), B_OK);
	ASSERT_EQ(headless::MouseUp(window, BPoint(field.left + 4, field.top + 4)), B_OK);
	ASSERT_EQ(headless::WaitIdle(window), B_OK);
	// The click for the focus must leave the stem selected: "d" replaces the "b" of b.wav, whereas
	// a bare caret would only insert it.
	Type("d");
	EXPECT_EQ(Typed(), "d.wav");
	// No d.wav exists in the folder, so no alert comes up and Key() can wait for the window as
	// usual.
	Key(B_ENTER);
	ASSERT_TRUE(WaitFor([&] { return recorder->Messages().size() == 1; }));
	BMessage message = recorder->Messages()[0];
	const char* name = nullptr;
	ASSERT_EQ(message.FindString("name", &name), B_OK);
	EXPECT_STREQ(name, "d.wav");
}

TEST_F(SavePanelTest, ATypedPathGoesToItsFolderAndSavesThere)
{
	// Points "~" into the test's own tree, so the cases do not depend on the home folder of
	// whoever runs them.
	setenv("HOME", (root + "/gamma").c_str(), 1);
	mkdir((root + "/beta/deep").c_str(), 0755);
	struct Case {
		const char* typed;
		std::string folder;  // where the panel is afterwards
		const char* sent;    // the name sent, or nullptr for none
		const char* left;    // what the field holds when nothing was sent
	};
	const Case cases[] = {
		{"beta/song.klapo", root + "/beta", "song.klapo", ""},
		{"beta/deep/", root + "/beta/deep", nullptr, ""},
		{"beta/deep", root + "/beta/deep", nullptr, ""},      // a folder's path opens it
		{"../beta/x", root + "/beta", "x", ""},               // from root/Alpha
		{"~/take", root + "/gamma", "take", ""},
		{"~", root + "/gamma", nullptr, ""},
		{"", root, nullptr, ""},
	};
	// The recorder is never emptied between the cases, so each one waits for the running total and
	// then looks at the last message.
	int32 sent = 0;
	for (const Case& c : cases) {
		// Every case starts with a new panel, as a sent name hides the old one and a typed folder
		// moves it.
		delete panel;
		panel = nullptr;
		OpenSave();
		// Only this case starts one level down, so that ".." has a sibling folder to lead to.
		// Comparing an empty text from position 0 is valid and simply does not match.
		if (std::string(c.typed).compare(0, 3, "../") == 0) {
			ASSERT_EQ(panel->SetPanelDirectory((root + "/Alpha").c_str()), B_OK);
		}
		// Sends one byte per key press, which is enough because the typed paths are plain ASCII.
		for (char ch : std::string(c.typed)) {
			char bytes[2] = {ch, 0};
			Type(bytes);
		}
		Key(B_ENTER);
		// The panel itself has moved to the typed folder, also in the cases where it then sent a
		// name.
		EXPECT_EQ(Directory(), c.folder) << c.typed;
		if (c.sent != nullptr) {
			sent++;
			ASSERT_TRUE(WaitFor([&] { return (int32)recorder->Messages().size() == sent; }))
				<< c.typed;
			BMessage message = recorder->Messages().back();
			entry_ref folder;
			const char* name = nullptr;
			ASSERT_EQ(message.FindRef("directory", &folder), B_OK);
			ASSERT_EQ(message.FindString("name", &name), B_OK);
			EXPECT_EQ(std::string(folder.path()), c.folder) << c.typed;
			EXPECT_STREQ(name, c.sent) << c.typed;
			EXPECT_FALSE(panel->IsShowing()) << c.typed;
		} else {
			EXPECT_EQ(Typed(), c.left) << c.typed;
			EXPECT_TRUE(panel->IsShowing()) << c.typed;
		}
	}

	// An absolute path, and one to a folder that is not there: an alert, and nothing else.
	delete panel;
	panel = nullptr;
	OpenSave();
	std::string absolute = root + "/beta/deep/abs.klapo";
	for (char ch : absolute) {
		char bytes[2] = {ch, 0};
		Type(bytes);
	}
	Key(B_ENTER);
	ASSERT_TRUE(WaitFor([&] { return (int32)recorder->Messages().size() == sent + 1; }));
	BMessage message = recorder->Messages().back();
	const char* name = nullptr;
	ASSERT_EQ(message.FindString("name", &name), B_OK);
	EXPECT_STREQ(name, "abs.klapo");

	delete panel;
	panel = nullptr;
	OpenSave();
	for (char ch : std::string("nowhere/x.klapo")) {
		char bytes[2] = {ch, 0};
		Type(bytes);
	}
	// Pressed without waiting for the window, because the panel is held up by the alert until
	// AnswerAlert has dealt with it.
	ASSERT_EQ(headless::KeyPress(window, "\n"), B_OK);
	EXPECT_EQ(AnswerAlert(1), "there is no folder " + root + "/nowhere.");
	ASSERT_EQ(headless::WaitIdle(window), B_OK);
	EXPECT_EQ(Directory(), root);
	// The typed text stays, so the user can correct the path instead of typing it again.
	EXPECT_EQ(Typed(), "nowhere/x.klapo");
	// Three cases sent a name and the absolute path made it four; the missing folder must not add
	// a fifth.
	EXPECT_EQ((int32)recorder->Messages().size(), sent + 1);
}

// Resolving works on strings alone, so no panel, application or files are needed and the folders
// named here need not exist.
TEST(TypedPath, AbsoluteHomeAndRelativePathsResolveWithoutTheDisk)
{
	struct Case {
		const char* folder;
		const char* typed;
		const char* home;
		const char* path;
	};
	// An absolute path ignores the folder. "~" stands for home only when alone or before a slash,
	// and only if home is itself absolute; otherwise the empty result means there is nowhere to
	// go. ".." is kept as typed, and a folder of "/" does not lead to a double slash.
	const Case cases[] = {
		{"/music", "/tmp/a.klapo", "/home/u", "/tmp/a.klapo"},
		{"/music", "~/a.klapo", "/home/u", "/home/u/a.klapo"},
		{"/music", "~", "/home/u", "/home/u"},
		{"/music", "~/", "/home/u", "/home/u"},
		{"/music", "~/x", "/", "/x"},
		{"/music", "~/x", nullptr, ""},          // no home: nothing to go to
		{"/music", "~/x", "relative", ""},
		{"/music", "~bob/x", "/home/u", "/music/~bob/x"},
		{"/music", "kits/a.wav", "/home/u", "/music/kits/a.wav"},
		{"/", "kits/a.wav", "/home/u", "/kits/a.wav"},
		{"/music", "../a", "/home/u", "/music/../a"},
		{"/music", "", "/home/u", ""},
	};
	for (const Case& c : cases)
		EXPECT_EQ(ResolveTypedPath(c.folder, c.typed, c.home), c.path) << c.typed;
	// A slash anywhere or a lone "~" makes a path. "~a" has neither, so it counts as an ordinary
	// file name.
	EXPECT_TRUE(IsTypedPath("a/b"));
	EXPECT_TRUE(IsTypedPath("~"));
	EXPECT_FALSE(IsTypedPath("~a"));
	EXPECT_FALSE(IsTypedPath("song.klapo"));
}
