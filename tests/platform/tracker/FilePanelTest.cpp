// The open panel: listing (folders first, sorted), navigation, single and multiple selection
// with mouse and keys, confirming with all chosen refs, cancelling, remembering the folder.
#include <Alert.h>
#include <AppDefs.h>
#include <FilePanel.h>
#include <Looper.h>
#include <View.h>

#include "FilePanelList.h"
#include "FilePanelWindow.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>

#include "TestSupport.h"

using namespace testsupport;

namespace {

// Stands in as the panel's target. The looper's own thread stores a copy of each message that
// arrives, and the test thread reads copies back through Messages(), so neither thread ever holds
// a reference into the other's vector.
class Recorder : public BLooper {
public:
	Recorder() : BLooper("recorder") {}
	void MessageReceived(BMessage* message) override
	{
		std::lock_guard<std::mutex> lock(mutex);
		messages.push_back(*message);
	}
	std::vector<BMessage> Messages()
	{
		std::lock_guard<std::mutex> lock(mutex);
		return messages;
	}
	// Guards messages separately from the looper's lock, so a test can poll Messages() inside
	// WaitFor without locking the looper.
	std::mutex mutex;
	std::vector<BMessage> messages;
};

// Asks for "refs" at rising indexes until FindRef fails, so the paths keep the order of the
// message and a message without refs gives an empty list.
std::vector<std::string> RefPaths(const BMessage& message)
{
	std::vector<std::string> paths;
	entry_ref ref;
	for (int32 i = 0; message.FindRef("refs", i, &ref) == B_OK; i++)
		paths.push_back(ref.path());
	return paths;
}

// SetUp builds the folder and the target but opens no panel: a test calls Open() first, because
// the helpers below it all work through window, which is null until then.
class FilePanelTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		// mkdtemp writes the final name over the X's, so this has to be a writable array and not a
		// pointer to a literal.
		char pattern[] = "/tmp/klapo-panel-XXXXXX";
		ASSERT_NE(mkdtemp(pattern), nullptr);
		root = pattern;
		for (const char* folder : {"beta", "Alpha", "gamma"})
			mkdir((root + "/" + folder).c_str(), 0755);
		// An ofstream creates no folders, so beta must already exist when beta/kick.wav is
		// written.
		for (const char* file : {"b.wav", "A.wav", "c.txt", ".hidden", "beta/kick.wav"})
			std::ofstream(root + "/" + file) << "x";
		// On the heap because a looper that runs is ended by Quit(), which also frees it; it must
		// not be deleted directly.
		recorder = new Recorder;
		recorder->Run();
	}

	void TearDown() override
	{
		// The panel goes before its target, so it can't send to a looper that has ended. Deleting
		// null is harmless when a test opened no panel.
		delete panel;
		// Quit() must be called with the looper locked. There is no Unlock() after it, since the
		// object is gone by then.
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
		// The window is borrowed from the panel: TearDown deletes just the panel. The cast gives
		// the helpers access to entries, rows and directory, which a plain BWindow doesn't have.
		window = static_cast<FilePanelWindow*>(panel->Window());
		ASSERT_EQ(headless::WaitIdle(window), B_OK);
		ASSERT_TRUE(panel->IsShowing());
	}

	std::vector<std::string> Listing()
	{
		std::vector<std::string> names;
		// The names are copied out under the window's lock, as the window's thread may change its
		// entries. EXPECT is used because ASSERT returns without a value and doesn't compile in a
		// function that returns one.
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
		ASSERT_TRUE(WithLock(window, [&] { row = window->RowFrame(window->IndexOf(name)); }));
		ASSERT_TRUE(row.IsValid()) << name;
		// Ten units in from the left edge, at half height: a row from 20 to 39 is clicked at 29.5.
		// The point goes to the window as it is, so RowFrame must answer in window coordinates.
		BPoint where(row.left + 10, (row.top + row.bottom) / 2);
		ASSERT_EQ(headless::MouseDown(window, where, B_PRIMARY_MOUSE_BUTTON, mods, clicks), B_OK);
		ASSERT_EQ(headless::MouseUp(window, where, mods), B_OK);
		ASSERT_EQ(headless::WaitIdle(window), B_OK);
	}

	void Key(char key, uint32 mods = 0)
	{
		// KeyPress takes a string, so the single character gets a closing zero.
		char bytes[2] = {key, 0};
		ASSERT_EQ(headless::KeyPress(window, bytes, mods), B_OK);
		ASSERT_EQ(headless::WaitIdle(window), B_OK);
	}

	// Gathers the names in list order, not in the order they were clicked, and expected values
	// must be written that way.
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

	// Declared first, so it is constructed before the other members and destroyed after them.
	// TearDown runs earlier still, which means panel and recorder end while the application
	// exists.
	TestApp app;
	std::string root;
	Recorder* recorder = nullptr;
	BFilePanel* panel = nullptr;
	FilePanelWindow* window = nullptr;
};

TEST_F(FilePanelTest, ListsFoldersFirstThenFilesEachSortedWithoutHiddenEntries)
{
	Open();
	EXPECT_EQ(Listing(), (std::vector<std::string>{"..", "Alpha", "beta", "gamma", "A.wav",
		"b.wav", "c.txt"}));
	// The rows are drawn: grey text on black.
	headless::Image image;
	ASSERT_EQ(headless::ReadPixels(window, window->Bounds(), &image), B_OK);
	// Counts pixels with three equal channels above 120: (200, 200, 200) counts, black and (200,
	// 180, 200) don't. Asking for more than 100 such pixels shows that text was drawn without
	// tying the test to exact glyphs.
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
	ClickEntry("beta", 0, 2);  // double click opens it
	EXPECT_EQ(Directory(), root + "/beta");
	EXPECT_EQ(Listing(), (std::vector<std::string>{"..", "kick.wav"}));

	Key(B_BACKSPACE);
	EXPECT_EQ(Directory(), root);
	EXPECT_EQ(Selected(), (std::vector<std::string>{"beta"})) << "the folder we came from";

	Key(B_ENTER);  // Enter on a selected folder opens it too
	EXPECT_EQ(Directory(), root + "/beta");
	ClickEntry("..", 0, 1);
	Key(B_ENTER);
	EXPECT_EQ(Directory(), root);
	// Opening folders, by mouse or by key, must not count as confirming a choice.
	EXPECT_TRUE(recorder->Messages().empty());
}

TEST_F(FilePanelTest, MultipleSelectionSendsEveryChosenFileAndHides)
{
	Open();
	// The selection grows and shrinks as A.wav; A.wav, b.wav, c.txt; A.wav, c.txt; and last gamma,
	// A.wav, c.txt. Gamma was clicked last but is listed first, because folders come before files.
	ClickEntry("A.wav");
	ClickEntry("c.txt", B_SHIFT_KEY);                   // range A.wav .. c.txt
	ClickEntry("b.wav", B_COMMAND_KEY | B_CONTROL_KEY);  // Ctrl-click takes b.wav out
	ClickEntry("gamma", B_COMMAND_KEY | B_CONTROL_KEY);  // a folder is not a file to choose
	EXPECT_EQ(Selected(), (std::vector<std::string>{"gamma", "A.wav", "c.txt"}));
	Key(B_ENTER);

	// Key() waits just for the window. The message still has to pass through the recorder's
	// thread, so its arrival is polled for.
	ASSERT_TRUE(WaitFor([&] { return recorder->Messages().size() == 1; }));
	BMessage sent = recorder->Messages()[0];
	EXPECT_EQ(sent.what, (uint32)B_REFS_RECEIVED);
	// Gamma is still selected at Enter, yet only the two files are sent.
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
	// With single selection a Shift-click replaces the selection instead of extending it from
	// A.wav to c.txt.
	ClickEntry("c.txt", B_SHIFT_KEY);
	EXPECT_EQ(Selected(), (std::vector<std::string>{"c.txt"}));

	Key(B_UP_ARROW);
	EXPECT_EQ(Selected(), (std::vector<std::string>{"b.wav"}));
	Key(B_UP_ARROW, B_SHIFT_KEY);  // no extending without multiple selection
	EXPECT_EQ(Selected(), (std::vector<std::string>{"A.wav"}));
	// From A.wav the three presses reach b.wav, c.txt and c.txt again: the selection doesn't wrap
	// round to the top.
	Key(B_DOWN_ARROW);
	Key(B_DOWN_ARROW);
	Key(B_DOWN_ARROW);  // stays on the last entry
	EXPECT_EQ(Selected(), (std::vector<std::string>{"c.txt"}));

	// The "open" button confirms.
	BRect open;
	// Frame() is in the coordinates of the button's parent but is used below as a window position,
	// so the parent's origin has to match the window's.
	ASSERT_TRUE(WithLock(window, [&] { open = window->FindView("openButton")->Frame(); }));
	BPoint where((open.left + open.right) / 2, (open.top + open.bottom) / 2);
	ASSERT_EQ(headless::MouseDown(window, where), B_OK);
	ASSERT_EQ(headless::MouseUp(window, where), B_OK);
	ASSERT_TRUE(WaitFor([&] { return recorder->Messages().size() == 1; }));
	EXPECT_EQ(RefPaths(recorder->Messages()[0]), (std::vector<std::string>{root + "/c.txt"}));
}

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
	// The raw mouse calls don't wait for the window as ClickEntry does, so hiding is polled for.
	EXPECT_TRUE(WaitFor([&] { return !panel->IsShowing(); }));

	panel->Show();
	ASSERT_EQ(headless::WaitIdle(window), B_OK);
	ASSERT_EQ(headless::PressCloseButton(window), B_OK);
	ASSERT_TRUE(WaitFor([&] { return !panel->IsShowing(); }));
	EXPECT_TRUE(BLooper::IsAlive(window)) << "closing only hides the panel";
	// Whatever the panel sent on its way out has reached the recorder once both are idle.
	ASSERT_EQ(headless::WaitIdle(window), B_OK);
	ASSERT_TRUE(RunOnLooper(recorder, [] {}));
	EXPECT_TRUE(recorder->Messages().empty());
}

TEST_F(FilePanelTest, ABadFolderLeavesThePanelWhereItWas)
{
	Open();
	EXPECT_EQ(panel->SetPanelDirectory((root + "/c.txt").c_str()), B_NOT_A_DIRECTORY);
	EXPECT_EQ(panel->SetPanelDirectory((root + "/missing").c_str()), B_ENTRY_NOT_FOUND);
	// The cast picks the path overload; a bare nullptr would fit the other pointer overloads as
	// well.
	EXPECT_EQ(panel->SetPanelDirectory((const char*)nullptr), B_BAD_VALUE);
	EXPECT_EQ(Directory(), root);
	entry_ref ref;
	// Asks the panel's public interface too, which must agree with the window's own directory
	// after the three refused changes.
	panel->GetPanelDirectory(&ref);
	EXPECT_STREQ(ref.path(), root.c_str());
}

}  // namespace

namespace {

TEST_F(FilePanelTest, KeysScrollTheListToKeepTheSelectionInView)
{
	// Numbers from 100 to 139 all have three digits, so sorting by text equals sorting by number
	// and take139.wav comes last. With "..", three folders and three other files the list has 47
	// entries, which makes last 46.
	for (int32 i = 0; i < 40; i++)
		std::ofstream(root + "/take" + std::to_string(100 + i) + ".wav") << "x";
	Open(false);
	Key(B_END);
	int32 last = -1;
	int32 top = -1;
	BRect row;
	ASSERT_TRUE(WithLock(window, [&] {
		last = window->CountEntries() - 1;
		top = window->List()->TopIndex();
		row = window->RowFrame(last);
	}));
	EXPECT_EQ(Selected(), (std::vector<std::string>{"take139.wav"}));
	EXPECT_GT(top, 0);
	EXPECT_TRUE(row.IsValid()) << "the selected row is on screen";

	Key(B_HOME);
	ASSERT_TRUE(WithLock(window, [&] { top = window->List()->TopIndex(); }));
	EXPECT_EQ(top, 0);
	EXPECT_EQ(Selected(), (std::vector<std::string>{".."}));
}

}  // namespace

// Sets the same panel and window members as Open() does, so the inherited helpers and TearDown
// work unchanged on a save panel.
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

	// Takes a string and not a char, so a character of several UTF-8 bytes arrives as one key
	// press.
	void Type(const char* text)
	{
		ASSERT_EQ(headless::KeyPress(window, text), B_OK);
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
			for (BWindow* each : headless::Windows()) {
				BAlert* alert = dynamic_cast<BAlert*>(each);
				bool showing = false;
				// Text and visibility are read under one lock before the key goes down, since the
				// alert may be gone afterwards. If the lock, the visibility or the key press
				// fails, the search moves on and WaitFor tries again.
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
			return false;
		}));
		return text;
	}
};

TEST_F(SavePanelTest, TypedNameIsSentWithTheFolderAndTheNameFieldHasTheFocus)
{
	OpenSave();
	// No click comes first, so the letters arrive only if the name field has the focus. The text
	// runs s, so, so (the slash is dropped), son, song, son, soné, son, song.
	Type("s");
	Type("o");
	Type("/");  // never part of a name
	Type("n");
	Type("g");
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
	// Folder and name travel as two fields, and the receiver has to join them into a path.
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
	// Refusing must leave everything as it was, so that the second Enter below asks the same
	// question again.
	EXPECT_EQ(AnswerAlert(0), "replace b.wav?");
	ASSERT_EQ(headless::WaitIdle(window), B_OK);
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
	// The typed name matches an existing folder, so Enter goes into it instead of saving, and the
	// name field is emptied.
	EXPECT_EQ(Directory(), root + "/beta");
	EXPECT_EQ(Typed(), "");
	Key(B_ESCAPE);
	EXPECT_FALSE(panel->IsShowing());
	EXPECT_TRUE(recorder->Messages().empty());
}
