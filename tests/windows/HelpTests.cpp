// The help: the README carries exactly the help window's tables, every key the main window
// answers is named in them, and the window scrolls and closes as its last table says.
#include <AppDefs.h>
#include <InterfaceDefs.h>
#include <Message.h>

#include <cctype>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

#include "EditHistory.h"
#include "HelpText.h"
#include "HelpWindow.h"
#include "KlapoDataView.h"
#include "KlapoMessages.h"
#include "WindowsFixture.h"
#include "display/headless/HeadlessDisplay.h"

namespace wintest {
namespace {

constexpr uint32 kCtrl = B_COMMAND_KEY | B_CONTROL_KEY;

std::vector<HelpTable> Tables()
{
	size_t count = 0;
	const HelpTable* tables = HelpTables(&count);
	return std::vector<HelpTable>(tables, tables + count);
}

// The rows of the README table under the line "heading:", as "what | does".
std::vector<std::string> ReadmeRows(const std::string& readme, const std::string& heading)
{
	std::vector<std::string> rows;
	std::istringstream lines(readme);
	std::string line;
	while (std::getline(lines, line) && line != heading + ":") {
	}
	while (std::getline(lines, line) && line.empty()) {
	}
	if (line.rfind("| ", 0) != 0)
		return rows;
	std::getline(lines, line);  // |---|---|
	while (std::getline(lines, line) && line.rfind("| ", 0) == 0)
		rows.push_back(line.substr(2, line.size() - 4));
	return rows;
}

TEST(HelpText, TheReadmeHasEveryTableOfTheHelpWindow)
{
	std::ifstream file(KLAPO_SOURCE_DIR "/README.md");
	ASSERT_TRUE(file.good());
	const std::string readme((std::istreambuf_iterator<char>(file)),
		std::istreambuf_iterator<char>());
	for (const HelpTable& table : Tables()) {
		std::vector<std::string> expected;
		for (size_t r = 0; r < table.count; r++)
			expected.push_back(std::string(table.rows[r].what) + " | " + table.rows[r].does);
		EXPECT_EQ(ReadmeRows(readme, table.heading), expected) << table.heading;
		EXPECT_NE(readme.find(std::string("| ") + table.whatTitle + " | Does |"),
			std::string::npos);
	}
}

// What a key press left behind: track 0's content, view 0's mode, the copy buffers and the
// messages that reached the application.
struct Effect {
	TrackContent content;
	int16 mode;
	std::vector<float> copyCurve;
	std::vector<uint8> copyHits;
	std::vector<uint32> codes;

	bool operator==(const Effect& other) const
	{
		return memcmp(&content, &other.content, sizeof(content)) == 0 && mode == other.mode
			&& copyCurve == other.copyCurve && copyHits == other.copyHits
			&& codes == other.codes;
	}
};

class HelpKeysTest : public WindowsTest {
protected:
	// A track whose every curve, hit flag and loop point a key can visibly change.
	void Reset(int16 mode)
	{
		Locked(mainWindow, [&] {
			Track& t = T(0);
			t.SetDefaults();
			for (int32 s = 0; s < kStepCapacity; s++) {
				const float ramp = (float)(s % 97) / 97.0f;
				t.events[s] = ramp;
				t.pan[s] = t.freq[s] = 2 * ramp - 1;
				t.gain[s] = 1 - ramp;
				t.hits[s] = (s % 5) == 0;
			}
			t.loop.Set(100, 500);
			t.lumpiness = 0;  // hits from the accumulator alone: the same key, the same hits
			mainWindow->dataViews[0]->UpdateRects();
			mainWindow->dataViews[0]->mode = mode;
			mainWindow->dataViews[0]->MakeFocus(true);
			for (int32 i = 0; i < kStepCapacity; i++) {
				app->song.copyCurve[i] = 0.25f;
				app->song.copyHits[i] = 0;
			}
		});
		app->Forget();
	}

	Effect Press(const char* bytes, uint32 modifiers)
	{
		if (bytes[0] == '\0') {
			// Nothing pressed: the state a key that does nothing leaves.
		} else if (bytes[0] == B_FUNCTION_KEY) {
			BMessage key(B_KEY_DOWN);
			key.AddString("bytes", bytes);
			key.AddInt32("key", B_F1_KEY);
			key.AddInt32("modifiers", (int32)modifiers);
			EXPECT_EQ(mainWindow->PostMessage(&key), B_OK);
		} else {
			EXPECT_EQ(headless::KeyPress(mainWindow, bytes, modifiers), B_OK);
		}
		Settle(mainWindow, 3);
		EXPECT_TRUE(testsupport::RunOnLooper(app, [] {}));
		Effect effect;
		Locked(mainWindow, [&] {
			CaptureContent(T(0), &effect.content);
			effect.mode = mainWindow->dataViews[0]->mode;
			effect.copyCurve.assign(app->song.copyCurve, app->song.copyCurve + kStepCapacity);
			effect.copyHits.assign(app->song.copyHits, app->song.copyHits + kStepCapacity);
		});
		effect.codes = app->Codes();
		return effect;
	}

	// The tokens of each key cell of the help: "Ctrl+Shift+Left/Right" gives Ctrl, Shift, Left
	// and Right.
	std::vector<std::set<std::string>> KeyCells()
	{
		std::vector<std::set<std::string>> cells;
		for (const HelpTable& table : Tables()) {
			if (strcmp(table.whatTitle, "Key") != 0)
				continue;
			for (size_t r = 0; r < table.count; r++) {
				std::string text = table.rows[r].what;
				for (char& c : text)
					if (c == '+' || c == ',' || c == '/')
						c = ' ';
				std::istringstream words(text);
				std::set<std::string> tokens;
				for (std::string word; words >> word;) {
					if (word != "and")
						tokens.insert(word.size() == 1 ? std::string(1, (char)tolower(word[0]))
							: word);
				}
				cells.push_back(tokens);
			}
		}
		return cells;
	}
};

std::string KeyName(char c)
{
	switch (c) {
		case B_SPACE: return "Space";
		case B_BACKSPACE: return "Backspace";
		case B_DELETE: return "Delete";
		case B_LEFT_ARROW: return "Left";
		case B_RIGHT_ARROW: return "Right";
		case B_UP_ARROW: return "Up";
		case B_DOWN_ARROW: return "Down";
		case B_FUNCTION_KEY: return "F1";
		case B_PAGE_UP: return "Page Up";
		case B_PAGE_DOWN: return "Page Down";
		default:
			if (isprint((unsigned char)c))
				return std::string(1, (char)tolower(c));
			char code[8];
			snprintf(code, sizeof(code), "0x%02x", (unsigned char)c);
			return code;
	}
}

TEST_F(HelpKeysTest, EveryKeyTheMainWindowAnswersIsInTheHelp)
{
	const std::vector<std::set<std::string>> cells = KeyCells();
	// A name of two words ("Page Up") is in a cell that has both.
	auto named = [&](const std::string& name, bool ctrl) {
		std::istringstream words(name);
		std::vector<std::string> parts;
		for (std::string word; words >> word;)
			parts.push_back(word);
		for (const std::set<std::string>& cell : cells) {
			bool all = !ctrl || cell.count("Ctrl") != 0;
			for (const std::string& part : parts)
				all = all && cell.count(part) != 0;
			if (all)
				return true;
		}
		return false;
	};

	int32 answered = 0;
	for (int16 mode : {CURVE_EVENTS, CURVE_PAN}) {
		Reset(mode);
		const Effect idle = Press("", 0);
		for (int32 c = 1; c < 0x7f + 1; c++) {
			const char bytes[2] = {(char)c, '\0'};
			const bool special = !isprint(c) || c == ' ';
			for (uint32 shift : {0u, (uint32)B_SHIFT_KEY}) {
				if (shift != 0 && !special)
					continue;  // a typed character carries its Shift already
				Reset(mode);
				const Effect plain = Press(bytes, shift);
				Reset(mode);
				const Effect ctrl = Press(bytes, shift | kCtrl);
				const std::string name = KeyName((char)c);
				if (!(plain == idle)) {
					answered++;
					EXPECT_TRUE(named(name, false)) << "key " << name << " in mode " << mode;
				}
				if (!(ctrl == plain) && !(ctrl == idle)) {
					answered++;
					EXPECT_TRUE(named(name, true)) << "Ctrl+" << name << " in mode " << mode;
				}
			}
		}
	}
	// Sanity of the probe itself: the letters, brackets, arrows and shortcuts were all seen.
	EXPECT_GT(answered, 40);
}

TEST_F(HelpKeysTest, F1OrAQuestionMarkInEitherWindowAsksForTheHelp)
{
	for (BWindow* window : {(BWindow*)mainWindow, (BWindow*)optionWindow}) {
		app->Forget();
		ASSERT_EQ(headless::KeyPress(window, "?"), B_OK);
		EXPECT_TRUE(AppReceived(MSG_HELP));
		app->Forget();
		BMessage f1(B_KEY_DOWN);
		f1.AddString("bytes", "\x10");
		f1.AddInt32("key", B_F1_KEY);
		f1.AddInt32("modifiers", 0);
		ASSERT_EQ(window->PostMessage(&f1), B_OK);
		EXPECT_TRUE(AppReceived(MSG_HELP));
	}
}

TEST_F(HelpKeysTest, TheHelpWindowScrollsWithinItsTextAndClosesWithEscapeOrF1)
{
	HelpWindow* help = new HelpWindow(BPoint(100, 100));
	help->Show();
	HelpView* view = help->View();
	auto offset = [&] {
		Idle(help);
		float top = -1;
		Locked(help, [&] { top = view->ScrollOffset(); });
		return top;
	};
	float height = 0;
	std::set<std::string> shown;
	Locked(help, [&] {
		height = view->TextHeight();
		for (const HelpView::Line& line : view->Lines())
			shown.insert(line.what);
	});
	for (const HelpTable& table : Tables()) {
		EXPECT_EQ(shown.count(table.heading), 1u);
		for (size_t r = 0; r < table.count; r++)
			EXPECT_EQ(shown.count(table.rows[r].what), 1u) << table.rows[r].what;
	}
	const float bottom = height - (HelpWindow::kHeight + 1);
	ASSERT_GT(bottom, 0) << "the text fits the window: nothing to scroll";

	struct Step {
		const char* key;
		float top;
	};
	for (const Step& step : {Step{"\x1f", HelpView::kLineHeight}, Step{"\x1e", 0},
			 Step{"\x1e", 0}, Step{"\x04", bottom}, Step{"\x1f", bottom}, Step{"\x01", 0}}) {
		ASSERT_EQ(headless::KeyPress(help, step.key), B_OK);
		EXPECT_EQ(offset(), step.top) << (int)step.key[0];
	}
	BMessage wheel(B_MOUSE_WHEEL_CHANGED);
	wheel.AddFloat("be:wheel_delta_y", 1);
	ASSERT_EQ(help->PostMessage(&wheel), B_OK);
	EXPECT_EQ(offset(), 3 * HelpView::kLineHeight);

	auto hidden = [&] {
		Idle(help);
		bool isHidden = false;
		Locked(help, [&] { isHidden = help->IsHidden(); });
		return isHidden;
	};
	ASSERT_EQ(headless::KeyPress(help, "\x1b"), B_OK);
	EXPECT_TRUE(hidden());
	Locked(help, [&] { help->Show(); });
	EXPECT_FALSE(hidden());
	BMessage f1(B_KEY_DOWN);
	f1.AddString("bytes", "\x10");
	f1.AddInt32("key", B_F1_KEY);
	f1.AddInt32("modifiers", 0);
	ASSERT_EQ(help->PostMessage(&f1), B_OK);
	EXPECT_TRUE(hidden());
	ASSERT_TRUE(help->Lock());
	help->Quit();
}

}  // namespace
}  // namespace wintest
