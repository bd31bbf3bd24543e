// Undo and redo through the real program's input: every kind of edit is one step, undo gives
// back the whole track store bit for bit (sounds included), redo the state after the edit.
#include <AppDefs.h>
#include <InterfaceDefs.h>
#include <Slider.h>
#include <Window.h>

#include <cstring>
#include <functional>

#include "EditHistory.h"
#include "KlapoMessages.h"
#include "QEXSlider.h"
#include "Sessions.h"
#include "ShellFixture.h"
#include "TestSupport.h"
#include "display/headless/HeadlessDisplay.h"

namespace shelltest {
namespace {

constexpr uint32 kCtrl = B_COMMAND_KEY | B_CONTROL_KEY;

struct Store {
	TrackContent tracks[kTrackCount];
	std::string sounds[kTrackCount];

	bool operator==(const Store& other) const
	{
		for (int32 t = 0; t < kTrackCount; t++) {
			if (memcmp(&tracks[t], &other.tracks[t], sizeof(TrackContent)) != 0
				|| sounds[t] != other.sounds[t])
				return false;
		}
		return true;
	}
};

class UndoTest : public ShellTest {
protected:
	Store Capture()
	{
		Idle();
		Store store;
		testsupport::RunOnLooper(app, [&] {
			for (int32 t = 0; t < kTrackCount; t++) {
				CaptureContent(app->song.tracks[t], &store.tracks[t]);
				store.sounds[t] = app->song.soundPaths[t];
			}
		});
		return store;
	}

	// Every message handled, also those the handlers posted on: a window shortcut goes from the
	// window to the application or on to a track view (three rounds).
	void Idle()
	{
		for (int32 round = 0; round < 3; round++) {
			Settle();
			ASSERT_EQ(headless::WaitIdle(app->mainWindow), B_OK);
			ASSERT_EQ(headless::WaitIdle(app->optionWindow), B_OK);
		}
		Settle();
	}

	KlapoDataView* View(int32 track) { return app->mainWindow->dataViews[track]; }

	// A press, moves through every point, and the release, in track view coordinates.
	void Stroke(int32 track, const std::vector<BPoint>& points)
	{
		ASSERT_EQ(headless::MouseDown(View(track), points.front()), B_OK);
		for (size_t i = 1; i < points.size(); i++)
			ASSERT_EQ(headless::MouseMove(View(track), points[i], B_PRIMARY_MOUSE_BUTTON), B_OK);
		ASSERT_EQ(headless::MouseUp(View(track), points.back()), B_OK);
		Idle();
	}

	void Click(int32 track, BPoint where, uint32 modifiers = 0)
	{
		ASSERT_EQ(headless::MouseDown(View(track), where, B_PRIMARY_MOUSE_BUTTON, modifiers),
			B_OK);
		ASSERT_EQ(headless::MouseUp(View(track), where, modifiers), B_OK);
		Idle();
	}

	void Key(const char* bytes, uint32 modifiers = 0, BWindow* window = nullptr)
	{
		ASSERT_EQ(headless::KeyPress(window != nullptr ? window : app->mainWindow, bytes,
			modifiers), B_OK);
		Idle();
	}

	// Drags the options window's slider from its thumb by dx pixels in several moves.
	void DragSlider(const char* name, float dx)
	{
		BSlider* slider = nullptr;
		BPoint grab;
		ASSERT_TRUE(testsupport::WithLock(app->optionWindow, [&] {
			slider = dynamic_cast<BSlider*>(app->optionWindow->FindView(name));
			ASSERT_NE(slider, nullptr);
			BRect thumb = slider->ThumbFrame();
			grab = slider->ConvertToWindow(
				BPoint(thumb.left + BSlider::kThumbWidth / 2, (thumb.top + thumb.bottom) / 2));
		}));
		ASSERT_EQ(headless::Drag(app->optionWindow, grab, grab + BPoint(dx, 0), 6), B_OK);
		Idle();
	}

	void Undo(BWindow* window = nullptr)
	{
		Key("z", kCtrl, window);
	}

	// The main window's title once every message posted so far is handled (no forced check).
	std::string Title()
	{
		Idle();
		std::string title;
		EXPECT_TRUE(testsupport::WithLock(app->mainWindow,
			[&] { title = app->mainWindow->Title(); }));
		return title;
	}

	void SaveTo(const std::string& path)
	{
		status_t status = B_ERROR;
		ASSERT_TRUE(testsupport::RunOnLooper(app, [&] { status = app->sessions->SaveTo(path); }));
		ASSERT_EQ(status, B_OK);
		Idle();
	}

	void Open(const std::string& path)
	{
		status_t status = B_ERROR;
		ASSERT_TRUE(testsupport::RunOnLooper(app, [&] { status = app->sessions->Open(path); }));
		ASSERT_EQ(status, B_OK);
		Idle();
	}

	// Keys to the options window's slider `name`, made its focus first.
	void SliderKeys(const char* name, const char* bytes, int32 times)
	{
		ASSERT_TRUE(testsupport::WithLock(app->optionWindow,
			[&] { app->optionWindow->FindView(name)->MakeFocus(true); }));
		for (int32 i = 0; i < times; i++)
			Key(bytes, 0, app->optionWindow);
	}
};

TEST_F(UndoTest, EveryKindOfEditIsOneStepThatUndoAndRedoGiveBackBitForBit)
{
	WriteWav(sounds.Path("kick.wav"));
	WriteWav(sounds.Path("snare.wav"));
	Start({sounds.Path("kick.wav")});
	Idle();
	// Hits decided by chance: a new pattern drawn for an undone stroke would show at once.
	testsupport::RunOnLooper(app, [&] {
		for (int32 t = 0; t < kTrackCount; t++)
			app->song.tracks[t].lumpiness = 100;
	});

	const BPoint events(50, 8);
	const BPoint pan(20, 25);
	const BPoint mute(80, 45);
	const BPoint clear(50, 45);
	struct Case {
		const char* name;
		std::function<void()> edit;
	};
	const Case cases[] = {
		{"stroke of events with its hits", [&] {
			Stroke(2, {BPoint(150, 30), BPoint(170, 10), BPoint(260, 20), BPoint(200, 5)});
		}},
		{"stroke of pan", [&] {
			Click(2, pan);
			Stroke(2, {BPoint(300, 40), BPoint(330, 5)});
		}},
		{"clear (click)", [&] { Click(2, clear); }},
		{"clear all (Shift+Backspace)", [&] {
			Click(2, events);
			Key("\x08", B_SHIFT_KEY);
		}},
		{"events again", [&] { Stroke(2, {BPoint(120, 20), BPoint(400, 12)}); }},
		{"shift sideways", [&] { Key("\x1c"); }},
		{"skew sideways", [&] { Key("\x1d", kCtrl); }},
		{"flip sideways", [&] { Key("\x1c", kCtrl | B_SHIFT_KEY); }},
		{"smooth", [&] { Key("s"); }},
		{"shift up (pan)", [&] {
			Click(2, pan);
			Key("\x1e");
		}},
		{"skew up (pan)", [&] { Key("\x1e", kCtrl); }},
		{"paste (pan into track 4's events)", [&] {
			Key("c", kCtrl);
			Click(4, events);
			Key("v", kCtrl);
		}},
		{"paste with hits (Ctrl+Shift+V)", [&] {
			Click(2, events);
			Key("C", kCtrl | B_SHIFT_KEY);
			Click(6, events);
			Key("V", kCtrl | B_SHIFT_KEY);
		}},
		{"loop drag", [&] {
			Stroke(6, {BPoint(105, 48), BPoint(140, 48), BPoint(180, 48), BPoint(230, 48)});
		}},
		{"loop keys", [&] { Key("]"); }},
		{"mute (click)", [&] { Click(6, mute); }},
		{"mute (key)", [&] { Key("m"); }},
		{"options slider drag", [&] { DragSlider("speedSlider", 40); }},
		{"sound loaded", [&] {
			BMessage drop(B_SIMPLE_DATA);
			entry_ref ref(sounds.Path("snare.wav").c_str());
			drop.AddRef("refs", &ref);
			OnMainWindow([&] { app->SetActiveSound(0); });
			Post(&drop);
		}},
	};

	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		const Store before = Capture();
		const int32 steps = app->song.history.UndoSteps();
		c.edit();
		const Store after = Capture();
		ASSERT_FALSE(after == before) << "the edit changed nothing";
		EXPECT_EQ(app->song.history.UndoSteps(), steps + 1);

		Undo();
		EXPECT_TRUE(Capture() == before);
		Key("Z", kCtrl | B_SHIFT_KEY);
		EXPECT_TRUE(Capture() == after);
		Undo(app->optionWindow);
		EXPECT_TRUE(Capture() == before);
		Key("y", kCtrl, app->optionWindow);
		EXPECT_TRUE(Capture() == after);
	}

	// All the way back: the instrument as it started, with the command line's sound.
	while (app->song.history.UndoSteps() > 0)
		Undo();
	Store start = Capture();
	EXPECT_EQ(start.sounds[0], sounds.Path("kick.wav"));
	EXPECT_EQ(NameOf(0), "0: kick.wav");
	for (int32 t = 1; t < kTrackCount; t++)
		EXPECT_EQ(start.sounds[t], "") << "track " << t;
	EXPECT_EQ(app->song.history.RedoSteps(), (int32)std::size(cases));
}

TEST_F(UndoTest, UndoWhilePlayingPutsBackTheEditsTheSoundThreadIsReading)
{
	WriteWav(sounds.Path("kick.wav"));
	Start({sounds.Path("kick.wav")});
	Idle();
	BMessage play(MSG_PLAY);
	Post(&play);
	ASSERT_TRUE(app->player->IsPlaying());
	ASSERT_TRUE(testsupport::WaitFor([&] { return app->song.tracks[0].position >= 2.0f; }));

	const Store before = Capture();
	Stroke(0, {BPoint(104, 48), BPoint(200, 48), BPoint(300, 48)});  // the left loop point
	ASSERT_EQ(app->song.tracks[0].loop.Left(), 199);
	for (int32 round = 0; round < 5; round++) {
		Stroke(0, {BPoint(320, 5), BPoint(400, 5), BPoint(360, 30)});
		Key("]");
		Key("[");
	}
	EXPECT_EQ(app->song.history.UndoSteps(), 16);
	while (app->song.history.UndoSteps() > 0)
		Undo();
	EXPECT_TRUE(Capture() == before);
	EXPECT_TRUE(app->player->IsPlaying());
	Post(&play);
}

TEST_F(UndoTest, AnUndoneOptionShowsInItsSlider)
{
	Start();
	Idle();
	DragSlider("gainSlider", -60);
	const float dragged = app->song.tracks[0].trackGain;
	ASSERT_LT(dragged, 1.0f);
	Undo();
	EXPECT_EQ(app->song.tracks[0].trackGain, 1.0f);
	float position = 0;
	ASSERT_TRUE(testsupport::WithLock(app->optionWindow, [&] {
		position = dynamic_cast<BSlider*>(app->optionWindow->FindView("gainSlider"))->Position();
	}));
	EXPECT_EQ(position, 1.0f);
}

// Opening a session and starting afresh begin a new history: no undo reaches back past them
// into the content they replaced, and an edit open across them records nothing.
TEST_F(UndoTest, OpeningASessionOrStartingAfreshStartsANewHistory)
{
	WriteWav(sounds.Path("kick.wav"));
	Start({sounds.Path("kick.wav")});
	Idle();
	Stroke(3, {BPoint(150, 30), BPoint(260, 20)});
	SaveTo(sounds.Path("song1.klapo"));

	struct Case {
		const char* name;
		std::function<void()> replace;
	};
	const Case cases[] = {
		{"open session", [&] { Open(sounds.Path("song1.klapo")); }},
		{"start afresh (Ctrl+N)", [&] {
			SaveTo(sounds.Path("song2.klapo"));  // no question before it
			Key("n", kCtrl);
		}},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		Stroke(5, {BPoint(120, 20), BPoint(400, 12)});
		Key("m");
		Undo();  // a redo step too
		ASSERT_GT(app->song.history.UndoSteps(), 0);
		c.replace();
		EXPECT_EQ(app->song.history.UndoSteps(), 0);
		EXPECT_EQ(app->song.history.RedoSteps(), 0);
		const Store replaced = Capture();
		for (int32 round = 0; round < 6; round++)
			Undo();
		EXPECT_TRUE(Capture() == replaced);
		Key("Z", kCtrl | B_SHIFT_KEY);
		EXPECT_TRUE(Capture() == replaced);
	}
}

TEST_F(UndoTest, AnEditOpenWhileTheHistoryStartsAgainRecordsNothing)
{
	Start();
	Idle();
	TrackEdit edit;
	app->song.history.Begin(&edit, kAllTracks);
	app->song.history.Clear();
	app->song.tracks[2].muted = 1;
	EXPECT_FALSE(app->song.history.Commit(&edit));
	EXPECT_EQ(app->song.history.UndoSteps(), 0);
	app->song.tracks[2].muted = 0;
}

// The change mark in the title says at once, through undo and redo, whether the session
// differs from its file.
TEST_F(UndoTest, TheChangeMarkFollowsUndoAndRedoAtOnce)
{
	Start();
	Idle();
	SaveTo(sounds.Path("song1.klapo"));
	Open(sounds.Path("song1.klapo"));
	EXPECT_EQ(Title(), "KlapoKlapoKlapo: song1");
	Stroke(1, {BPoint(150, 30), BPoint(260, 20)});
	Key("m");
	// Edits are found by the periodic check; this one now.
	BMessage check(MSG_SESSION_CHECK);
	Post(&check);
	EXPECT_EQ(Title(), "KlapoKlapoKlapo: song1 *");
	Undo();
	EXPECT_EQ(Title(), "KlapoKlapoKlapo: song1 *");
	Undo();
	EXPECT_EQ(Title(), "KlapoKlapoKlapo: song1");
	Undo();  // nothing before the open
	EXPECT_EQ(Title(), "KlapoKlapoKlapo: song1");
	Key("y", kCtrl);
	EXPECT_EQ(Title(), "KlapoKlapoKlapo: song1 *");
	Key("y", kCtrl);
	SaveTo(sounds.Path("song1.klapo"));
	EXPECT_EQ(Title(), "KlapoKlapoKlapo: song1");
	Undo();
	EXPECT_EQ(Title(), "KlapoKlapoKlapo: song1 *");
	Key("y", kCtrl);
	EXPECT_EQ(Title(), "KlapoKlapoKlapo: song1");
}

// A run of keys on one options slider is one step, as a drag is; another slider, another
// track or a press ends the run.
TEST_F(UndoTest, ARunOfKeysOnOneSliderIsOneStep)
{
	Start();
	Idle();
	const Store start = Capture();
	SliderKeys("speedSlider", "\x1d", 5);  // right arrow
	EXPECT_EQ(app->song.history.UndoSteps(), 1);
	const Store faster = Capture();
	ASSERT_FALSE(faster == start);
	SliderKeys("gainSlider", "\x1c", 3);  // left arrow: another slider, another step
	EXPECT_EQ(app->song.history.UndoSteps(), 2);
	OnMainWindow([&] { app->SetActiveSound(4); });
	Idle();
	SliderKeys("gainSlider", "\x1c", 2);  // another track
	EXPECT_EQ(app->song.history.UndoSteps(), 3);
	DragSlider("gainSlider", -30);  // a press
	EXPECT_EQ(app->song.history.UndoSteps(), 4);
	SliderKeys("gainSlider", "\x1c", 2);  // keys after the press: a run of their own
	EXPECT_EQ(app->song.history.UndoSteps(), 5);
	// A click in the main window takes the activation from the options window.
	ASSERT_EQ(headless::SetActive(app->optionWindow, true), B_OK);
	Idle();
	Key("\x1c", 0, app->optionWindow);
	EXPECT_EQ(app->song.history.UndoSteps(), 5);
	ASSERT_EQ(headless::SetActive(app->optionWindow, false), B_OK);
	ASSERT_EQ(headless::SetActive(app->mainWindow, true), B_OK);
	Idle();
	Key("\x1c", 0, app->optionWindow);
	EXPECT_EQ(app->song.history.UndoSteps(), 6);

	for (int32 step = 0; step < 4; step++)
		Undo();
	Undo();
	EXPECT_TRUE(Capture() == faster);
	Undo();
	EXPECT_TRUE(Capture() == start);
}

// The period the player plays, the one the pulse slider's text shows and the text itself.
struct Tempo {
	int64 played;
	int64 shown;
	std::string label;
};

class TempoUndoTest : public UndoTest {
protected:
	Tempo Now()
	{
		Idle();
		Tempo now{app->player->GetMPulseSpeed(), -1, ""};
		EXPECT_TRUE(testsupport::WithLock(app->mainWindow, [&] {
			now.shown = app->mainWindow->PulseSlider()->ShownPeriod();
			now.label = app->mainWindow->PulseSlider()->LabelText();
		}));
		return now;
	}

	void ExpectTempo(int64 period, const char* label)
	{
		const Tempo now = Now();
		EXPECT_EQ(now.played, period);
		EXPECT_EQ(now.shown, period);
		EXPECT_EQ(now.label, label);
	}

	void Typed(const char* keys)
	{
		for (const char* key = keys; *key != '\0'; key++) {
			const char bytes[2] = {*key, '\0'};
			Key(bytes);
		}
	}

	// Drags the pulse slider's thumb by dx pixels in several moves: one press.
	void DragPulseSlider(float dx)
	{
		BPoint grab;
		ASSERT_TRUE(testsupport::WithLock(app->mainWindow, [&] {
			QEXSlider* slider = app->mainWindow->PulseSlider();
			BRect thumb = slider->ThumbFrame();
			grab = slider->ConvertToWindow(
				BPoint(thumb.left + BSlider::kThumbWidth / 2, (thumb.top + thumb.bottom) / 2));
		}));
		ASSERT_EQ(headless::Drag(app->mainWindow, grab, grab + BPoint(dx, 0), 6), B_OK);
		Idle();
	}

	void Redo() { Key("y", kCtrl); }
};

// A typed tempo and the tempo keys are a step each; undo and redo put back the exact period, in
// the player and in the slider's text, and the session's change mark follows.
TEST_F(TempoUndoTest, ATypedTempoAndEachTempoKeyAreOneStepThatUndoAndRedoPutBack)
{
	Start();
	SaveTo(sounds.Path("tempo.klapo"));
	Open(sounds.Path("tempo.klapo"));
	const char* kStart = "micropulse speed: 0.125000 second  120.0 BPM";
	ExpectTempo(125000, kStart);
	Typed("t130\n");
	ExpectTempo(115385, "micropulse speed: 0.115385 second  130.0 BPM");
	EXPECT_EQ(app->song.history.UndoSteps(), 1);
	BMessage check(MSG_SESSION_CHECK);
	Post(&check);
	EXPECT_EQ(Title(), "KlapoKlapoKlapo: tempo *");
	Undo();
	ExpectTempo(125000, kStart);
	EXPECT_EQ(Title(), "KlapoKlapoKlapo: tempo");
	Redo();
	ExpectTempo(115385, "micropulse speed: 0.115385 second  130.0 BPM");
	Undo();

	// Two presses of = are two steps, each undone on its own.
	Key("=");
	Key("=");
	EXPECT_EQ(app->song.history.UndoSteps(), 2);
	EXPECT_EQ(app->song.history.RedoSteps(), 0);
	ExpectTempo(124792, "micropulse speed: 0.124792 second  120.2 BPM");
	Undo();
	ExpectTempo(124896, "micropulse speed: 0.124896 second  120.1 BPM");
	Undo();
	ExpectTempo(125000, kStart);
	EXPECT_FALSE(app->song.history.Undo(nullptr));
	SaveTo(sounds.Path("tempo.klapo"));  // closing asks nothing, whatever the steps left
}

// One drag of the pulse slider is one step however many moves it makes; a tempo from a Link
// peer, the JACK transport or a MIDI clock is none, and an undo passes over it.
TEST_F(TempoUndoTest, ADragIsOneStepAndATempoFromOutsideIsNone)
{
	Start();
	DragPulseSlider(30);
	const Tempo first = Now();
	ASSERT_NE(first.played, 125000);
	EXPECT_EQ(app->song.history.UndoSteps(), 1);
	DragPulseSlider(-60);
	const Tempo second = Now();
	ASSERT_NE(second.played, first.played);
	EXPECT_EQ(app->song.history.UndoSteps(), 2);

	// A MIDI clock's tempo takes the way a Link peer's and the transport's do.
	for (double tempo : {140.0, 90.0}) {
		BMessage clock(MSG_MIDI_TEMPO);
		clock.AddDouble("tempo", tempo);
		Post(&clock);
	}
	EXPECT_EQ(Now().played, 166667);
	EXPECT_EQ(app->song.history.UndoSteps(), 2);

	Undo();
	EXPECT_EQ(Now().played, first.played);
	EXPECT_EQ(Now().label, first.label);
	Undo();
	ExpectTempo(125000, "micropulse speed: 0.125000 second  120.0 BPM");
}

// Keys go to the track shown as active, however it became the active one.
TEST_F(UndoTest, TheKeyboardFocusFollowsTheActiveTrack)
{
	Start();
	Idle();
	Click(5, BPoint(50, 8));
	SaveTo(sounds.Path("song1.klapo"));
	Click(0, BPoint(50, 8));
	struct Case {
		const char* name;
		std::function<void()> activate;
	};
	const Case cases[] = {
		{"open session", [&] { Open(sounds.Path("song1.klapo")); }},
		{"the application's SetActiveSound", [&] {
			ASSERT_TRUE(testsupport::RunOnLooper(app, [&] { app->SetActiveSound(5); }));
		}},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		Click(0, BPoint(50, 8));
		c.activate();
		Idle();
		ASSERT_EQ(app->activeSound.load(), 5);
		const uint8 muted = app->song.tracks[5].muted;
		Key("m");
		EXPECT_NE(app->song.tracks[5].muted, muted);
		EXPECT_EQ(app->song.tracks[0].muted, 0);
		Key("m");
	}
}

}  // namespace
}  // namespace shelltest
