// The main window: layout and zoom, file names, the controls and their messages, shortcuts,
// keys and closing.
#include <AppDefs.h>
#include <Font.h>
#include <PictureButton.h>
#include <Slider.h>
#include <View.h>

#include <cmath>
#include <string>
#include <vector>

#include "KlapoDataView.h"
#include "KlapoMessages.h"
#include "PulsePeriod.h"
#include "QEXSlider.h"
#include "TempoEntry.h"
#include "WindowsFixture.h"
#include "display/headless/HeadlessDisplay.h"

namespace wintest {
namespace {

class MainWindowTest : public WindowsTest {
protected:
	struct Layout {
		BRect bounds;
		BRect rows[kTrackCount];
		BRect strip;
		bool zoomed[kTrackCount];
	};

	Layout CurrentLayout()
	{
		Layout layout;
		BView* strip = MainView("controlView");
		Locked(mainWindow, [&] {
			layout.bounds = mainWindow->Bounds();
			for (int32 i = 0; i < kTrackCount; i++) {
				layout.rows[i] = mainWindow->dataViews[i]->Frame();
				layout.zoomed[i] = mainWindow->dataViews[i]->zoomed;
			}
			layout.strip = strip->Frame();
		});
		return layout;
	}

	void Zoom(int16 which)
	{
		BMessage message(MSG_CHANGE_ZOOM);
		message.AddInt16("which", which);
		Post(mainWindow, &message);
	}

	std::string NameOf(int32 track)
	{
		std::string name;
		Locked(mainWindow, [&] { name = mainWindow->dataViews[track]->nameText; });
		return name;
	}

	void ExpectSameLayout(const Layout& a, const Layout& b)
	{
		EXPECT_EQ(a.bounds, b.bounds);
		EXPECT_EQ(a.strip, b.strip);
		for (int32 i = 0; i < kTrackCount; i++) {
			EXPECT_EQ(a.rows[i], b.rows[i]) << "track " << i;
			EXPECT_EQ(a.zoomed[i], b.zoomed[i]) << "track " << i;
		}
	}
};

TEST_F(MainWindowTest, OpensAtTheComputedHeightWithEightRowsAndTheControlStrip)
{
	// The frame handed in was 450 high; only its left, top and width count.
	Layout layout = CurrentLayout();
	EXPECT_EQ(layout.bounds, BRect(0, 0, 752, 468));
	for (int32 i = 0; i < kTrackCount; i++)
		EXPECT_EQ(layout.rows[i], BRect(0, 52 * i, 752, 52 * i + 52)) << "track " << i;
	EXPECT_EQ(layout.strip, BRect(0, 416, 752, 468));

	BRect frame;
	std::string title;
	BView* focus = nullptr;
	Locked(mainWindow, [&] {
		frame = mainWindow->Frame();
		title = mainWindow->Title();
		focus = mainWindow->CurrentFocus();
	});
	EXPECT_EQ(frame.LeftTop(), BPoint(50, 100));
	EXPECT_EQ(title, "KlapoKlapoKlapo");
	EXPECT_EQ(focus, mainWindow->dataViews[0]);

	EXPECT_EQ(MainView("playButton")->Frame(), BRect(200, 15, 240, 45));
	EXPECT_EQ(MainView("microPulseSlider")->Frame(), BRect(250, 10, 550, 40));
	EXPECT_EQ(MainView("syncButton")->Frame(), BRect(560, 15, 600, 45));
	for (int32 i = 0; i < kTrackCount; i++)
		EXPECT_EQ(NameOf(i), std::to_string(i) + ": empty");
}

TEST_F(MainWindowTest, ZoomingTrackThreeGrowsItsRowAndMovesEverythingBelow)
{
	Layout before = CurrentLayout();
	Zoom(3);
	Layout after = CurrentLayout();

	for (int32 i = 0; i < 3; i++)
		EXPECT_EQ(after.rows[i], before.rows[i]) << "track " << i;
	EXPECT_EQ(after.rows[3], BRect(0, 156, 752, 258));
	for (int32 i = 4; i < kTrackCount; i++)
		EXPECT_EQ(after.rows[i], before.rows[i].OffsetByCopy(0, 50)) << "track " << i;
	EXPECT_EQ(after.strip, BRect(0, 466, 752, 518));
	EXPECT_EQ(after.bounds, BRect(0, 0, 752, 518));
	EXPECT_TRUE(after.zoomed[3]);
	EXPECT_FALSE(after.zoomed[2]);

	// The zoomed view has laid itself out for its new height.
	BRect dataRect;
	Locked(mainWindow, [&] { dataRect = mainWindow->dataViews[3]->dataRect; });
	EXPECT_EQ(dataRect, BRect(101, 1, 751, 101));

	Zoom(3);
	ExpectSameLayout(CurrentLayout(), before);
}

TEST_F(MainWindowTest, EveryZoomedTrackAddsFiftyToTheWindow)
{
	Zoom(0);
	Zoom(7);
	EXPECT_EQ(CurrentLayout().bounds, BRect(0, 0, 752, 568));
	for (int16 i = 1; i < 7; i++)
		Zoom(i);
	Layout all = CurrentLayout();
	EXPECT_EQ(all.bounds, BRect(0, 0, 752, 868));
	EXPECT_EQ(all.rows[7], BRect(0, 714, 752, 816));
	EXPECT_EQ(all.strip, BRect(0, 816, 752, 868));
}

TEST_F(MainWindowTest, CommandClickOnATrackViewZoomsThatTrack)
{
	ASSERT_EQ(headless::MouseDown(mainWindow->dataViews[5], BPoint(300, 20),
		B_PRIMARY_MOUSE_BUTTON, B_COMMAND_KEY | B_CONTROL_KEY), B_OK);
	ASSERT_EQ(headless::MouseUp(mainWindow->dataViews[5], BPoint(300, 20)), B_OK);
	Settle(mainWindow, 2);  // the view posts its zoom request to the window
	Layout layout = CurrentLayout();
	EXPECT_TRUE(layout.zoomed[5]);
	EXPECT_EQ(layout.rows[5], BRect(0, 260, 752, 362));
	EXPECT_EQ(layout.bounds, BRect(0, 0, 752, 518));
}

TEST_F(MainWindowTest, ZoomRequestsWithABadIndexChangeNothing)
{
	Layout before = CurrentLayout();
	for (int16 which : {8, -1, 300, -32768}) {
		Zoom(which);
		ExpectSameLayout(CurrentLayout(), before);
	}
	// Without "which" the request means track 0.
	BMessage bare(MSG_CHANGE_ZOOM);
	Post(mainWindow, &bare);
	EXPECT_TRUE(CurrentLayout().zoomed[0]);
}

TEST_F(MainWindowTest, FileLoadedShowsTheNameAndIgnoresBadRequests)
{
	auto loaded = [&](bool withWhich, int64 which, const char* name) {
		BMessage message(MSG_FILE_LOADED);
		if (withWhich)
			message.AddInt64("which", which);
		if (name != nullptr)
			message.AddString("name", name);
		Post(mainWindow, &message);
	};

	loaded(true, 4, "snare.wav");
	EXPECT_EQ(NameOf(4), "4: snare.wav");
	loaded(false, 0, "kick.wav");
	EXPECT_EQ(NameOf(0), "0: kick.wav");

	loaded(true, 8, "far.wav");
	loaded(true, -1, "far.wav");
	loaded(true, 1LL << 40, "far.wav");
	loaded(true, 4, nullptr);
	for (int32 i = 1; i < kTrackCount; i++)
		EXPECT_EQ(NameOf(i), i == 4 ? "4: snare.wav" : std::to_string(i) + ": empty");
	EXPECT_EQ(NameOf(0), "0: kick.wav");
}

TEST_F(MainWindowTest, SetFileNameFromAnotherThreadCutsLongNames)
{
	std::string longName(300, 'x');
	longName.replace(0, 5, "long-");
	mainWindow->SetFileName(3, longName.c_str());
	std::string shown = NameOf(3);
	EXPECT_EQ(shown, ("3: " + longName).substr(0, 255));

	mainWindow->SetFileName(2, nullptr);
	mainWindow->SetFileName(99, "x");
	EXPECT_EQ(NameOf(2), "2: empty");
}

TEST_F(MainWindowTest, TransportMessagesAreForwardedToTheApplication)
{
	for (uint32 code : {MSG_PLAY, MSG_STOP, MSG_SYNC, MSG_PULSE_SPEED, MSG_LOAD}) {
		BMessage message(code);
		Post(mainWindow, &message);
		EXPECT_TRUE(AppReceived(code)) << "code " << std::hex << code;
	}
	// A code the window does not route stays with it.
	app->Forget();
	BMessage other(MSG_CLEAR);
	Post(mainWindow, &other);
	BMessage marker(MSG_SYNC);
	Post(mainWindow, &marker);
	ASSERT_TRUE(AppReceived(MSG_SYNC));
	EXPECT_EQ(app->Codes(), std::vector<uint32>{MSG_SYNC});
}

TEST_F(MainWindowTest, ControlsSendTheirMessagesThroughTheWindow)
{
	// A click on the play button, on the sync button, and a drag of the slider.
	BPoint play = FrameInWindow(MainView("playButton")).LeftTop() + BPoint(20, 15);
	ASSERT_EQ(headless::MouseDown(mainWindow, play), B_OK);
	ASSERT_EQ(headless::MouseUp(mainWindow, play), B_OK);
	EXPECT_TRUE(AppReceived(MSG_PLAY));

	BPoint sync = FrameInWindow(MainView("syncButton")).LeftTop() + BPoint(20, 15);
	ASSERT_EQ(headless::MouseDown(mainWindow, sync), B_OK);
	ASSERT_EQ(headless::MouseUp(mainWindow, sync), B_OK);
	EXPECT_TRUE(AppReceived(MSG_SYNC));

	BSlider* slider = dynamic_cast<BSlider*>(MainView("microPulseSlider"));
	ASSERT_NE(slider, nullptr);
	EXPECT_FLOAT_EQ(Position(slider), 0.5f);
	BRect thumb;
	Locked(mainWindow, [&] { thumb = slider->ConvertToWindow(slider->ThumbFrame()); });
	BPoint grab((thumb.left + thumb.right) / 2, (thumb.top + thumb.bottom) / 2);
	ASSERT_EQ(headless::Drag(mainWindow, grab, grab + BPoint(60, 0)), B_OK);
	Idle(mainWindow);
	EXPECT_TRUE(AppReceived(MSG_PULSE_SPEED));
	EXPECT_GT(Position(slider), 0.5f);
	// Each message carries the period the slider stood for; the last one, where it stopped.
	ASSERT_TRUE(testsupport::WaitFor([&] {
		const std::vector<int64> periods = app->Periods();
		return !periods.empty() && periods.back() == period_of_slider(Position(slider));
	}));
	EXPECT_GT(app->Periods().back(), 125000);
}

TEST_F(MainWindowTest, PlayButtonFollowsThePlayersState)
{
	BPictureButton* button = dynamic_cast<BPictureButton*>(MainView("playButton"));
	ASSERT_NE(button, nullptr);
	BRect face = FrameInWindow(button);

	struct Case {
		bool playing;
		int32 value;
		rgb_color ring;
		rgb_color otherRing;
	};
	// Twice round, so a button stuck in either face fails.
	for (const Case& c : {Case{true, 1, kRed, kGreen}, Case{false, 0, kGreen, kRed},
			 Case{true, 1, kRed, kGreen}, Case{false, 0, kGreen, kRed}}) {
		mainWindow->SetPlayButtonLabel(c.playing);
		Idle(mainWindow);
		EXPECT_EQ(button->Value(), c.value);
		EXPECT_GT(testsupport::CountColor(mainWindow, face, c.ring), 40) << "playing " << c.playing;
		EXPECT_EQ(testsupport::CountColor(mainWindow, face, c.otherRing), 0)
			<< "playing " << c.playing;
		EXPECT_GT(CountTextPixels(mainWindow, face), 10);
	}
}

TEST_F(MainWindowTest, ShiftCopyAndPasteReachTheActiveTracksViewWhateverHasTheFocus)
{
	for (int32 s = 0; s < kStepCapacity; s++) {
		T(5).events[s] = (s % 100) / 100.0f;
		T(5).hits[s] = (s % 7) == 0;
	}
	// The focus follows the active track; put back on track 0 here, it must not matter.
	auto activateKeepingFocus = [&](int16 which) {
		Locked(mainWindow, [&] {
			app->SetActiveSound(which);
			mainWindow->dataViews[0]->MakeFocus(true);
		});
	};
	activateKeepingFocus(5);
	BView* focus = nullptr;
	Locked(mainWindow, [&] { focus = mainWindow->CurrentFocus(); });
	ASSERT_EQ(focus, mainWindow->dataViews[0]);

	ASSERT_EQ(headless::KeyPress(mainWindow, "C", B_COMMAND_KEY | B_CONTROL_KEY | B_SHIFT_KEY),
		B_OK);
	Settle(mainWindow, 3);  // key, shortcut message, then the message routed to the view
	Locked(mainWindow, [&] {
		for (int32 s = 0; s < kStepCapacity; s++) {
			ASSERT_EQ(app->song.copyCurve[s], T(5).events[s]) << "step " << s;
			ASSERT_EQ(app->song.copyHits[s], T(5).hits[s]) << "step " << s;
		}
	});

	activateKeepingFocus(2);
	ASSERT_EQ(headless::KeyPress(mainWindow, "V", B_COMMAND_KEY | B_CONTROL_KEY | B_SHIFT_KEY),
		B_OK);
	Settle(mainWindow, 3);
	for (int32 s = 0; s < kStepCapacity; s++) {
		ASSERT_EQ(T(2).events[s], T(5).events[s]) << "step " << s;
		ASSERT_EQ(T(2).hits[s], T(5).hits[s]) << "step " << s;
	}
	// Track 0, whose view has the focus, is untouched.
	EXPECT_EQ(T(0).events[300], 0.0f);
}

TEST_F(MainWindowTest, SpaceInTheBackgroundViewStartsPlaybackOtherKeysDoNothing)
{
	BView* background = MainView("theKlapoView");
	ASSERT_NE(background, nullptr);
	Locked(mainWindow, [&] { background->MakeFocus(true); });
	for (const char* key : {"x", "e", "1"})
		ASSERT_EQ(headless::KeyPress(mainWindow, key), B_OK);
	ASSERT_EQ(headless::KeyPress(mainWindow, " "), B_OK);
	Idle(mainWindow);
	ASSERT_TRUE(AppReceived(MSG_PLAY));
	EXPECT_EQ(app->Codes(), std::vector<uint32>{MSG_PLAY});
}

TEST_F(MainWindowTest, TrackKeysActOnTheActiveTrackAfterAClickOnATransportControl)
{
	// The play button and the slider take the keyboard when clicked; the track keys still
	// reach the track clicked last.
	Locked(mainWindow, [&] { app->SetActiveSound(3); });
	const char* controls[] = {"playButton", "microPulseSlider"};
	for (const char* name : controls) {
		SCOPED_TRACE(name);
		BView* control = MainView(name);
		ASSERT_NE(control, nullptr);
		BPoint where = FrameInWindow(control).LeftTop() + BPoint(3, 3);
		ASSERT_EQ(headless::MouseDown(mainWindow, where), B_OK);
		ASSERT_EQ(headless::MouseUp(mainWindow, where), B_OK);
		Idle(mainWindow);
		BView* focus = nullptr;
		Locked(mainWindow, [&] { focus = mainWindow->CurrentFocus(); });
		ASSERT_EQ(focus, control);
		const uint8 before = T(3).muted;
		ASSERT_EQ(headless::KeyPress(mainWindow, "m"), B_OK);
		Idle(mainWindow);
		EXPECT_NE(T(3).muted, before);
		EXPECT_EQ(T(0).muted, 0);
	}
}

// Arrows, Home and End edit the track clicked last after a click on the pulse slider; a slider
// that got the focus otherwise (Tab) takes them itself.
TEST_F(MainWindowTest, ArrowsAfterAClickOnThePulseSliderMoveTheActiveTracksCurve)
{
	Locked(mainWindow, [&] { app->SetActiveSound(3); });
	BSlider* slider = dynamic_cast<BSlider*>(MainView("microPulseSlider"));
	ASSERT_NE(slider, nullptr);
	for (int32 s = 0; s < kStepCount; s++)
		T(3).events[s] = s == 100 ? 1.0f : 0.0f;
	BPoint where = FrameInWindow(slider).LeftTop() + BPoint(3, 3);
	ASSERT_EQ(headless::MouseDown(mainWindow, where), B_OK);
	ASSERT_EQ(headless::MouseUp(mainWindow, where), B_OK);
	Idle(mainWindow);
	const int32 clicked = slider->Value();
	for (const char* key : {"\x1c", "\x01", "\x04"})  // Left, Home, End
		ASSERT_EQ(headless::KeyPress(mainWindow, key), B_OK);
	Idle(mainWindow);
	EXPECT_EQ(slider->Value(), clicked);
	EXPECT_EQ(T(3).events[100], 0.0f) << "the curve did not move";

	Locked(mainWindow, [&] {
		mainWindow->CurrentFocus()->MakeFocus(false);
		slider->MakeFocus(true);
	});
	ASSERT_EQ(headless::KeyPress(mainWindow, "\x04"), B_OK);  // End
	Idle(mainWindow);
	EXPECT_NE(slider->Value(), clicked);
}

TEST_F(MainWindowTest, KeyOBringsTheClosedOptionsWindowBack)
{
	BView* background = MainView("theKlapoView");
	for (BView* focus : {(BView*)mainWindow->dataViews[3], background}) {
		ASSERT_EQ(headless::PressCloseButton(optionWindow), B_OK);
		ASSERT_TRUE(testsupport::WaitFor([&] { return Hidden(optionWindow); }));
		Locked(mainWindow, [&] { focus->MakeFocus(true); });
		ASSERT_EQ(headless::KeyPress(mainWindow, "o"), B_OK);
		Idle(mainWindow);
		EXPECT_TRUE(testsupport::WaitFor([&] { return !Hidden(optionWindow); }));
	}
	// 'o' while it is on screen leaves it there; the track view ignores the key.
	ASSERT_EQ(headless::KeyPress(mainWindow, "o"), B_OK);
	Idle(mainWindow);
	EXPECT_FALSE(Hidden(optionWindow));
}

TEST_F(MainWindowTest, ClosingStoresTheFrameAndAsksTheApplicationToQuit)
{
	Zoom(1);
	ASSERT_EQ(headless::PressCloseButton(mainWindow), B_OK);
	ASSERT_TRUE(testsupport::WaitFor([&] { return !BLooper::IsAlive(mainWindow); }));
	EXPECT_TRUE(testsupport::WaitFor([&] { return app->QuitRequests() == 1; }));
	EXPECT_EQ(app->mainWindowRect, BRect(50, 100, 802, 618));
	mainWindow = nullptr;
}

TEST_F(MainWindowTest, MicropulseSliderReadsItsPeriodInSeconds)
{
	BSlider* slider = dynamic_cast<BSlider*>(MainView("microPulseSlider"));
	ASSERT_NE(slider, nullptr);
	Idle(mainWindow);

	// The same words in the same font, grey on black, where the slider draws its text; compared
	// left of the thumb, above the bar line.
	BRect bounds, thumb;
	BFont font;
	Locked(mainWindow, [&] {
		bounds = slider->Bounds();
		thumb = slider->ThumbFrame();
		slider->OffscreenView()->GetFont(&font);
	});
	BView reference(bounds, "reference", B_FOLLOW_NONE, B_WILL_DRAW);
	reference.SetViewColor(0, 0, 0);
	headless::Image expected, actual;
	BRect compared(0, 0, thumb.left - 1, 14);
	Locked(mainWindow, [&] {
		reference.SetOffscreenHost(slider);
		reference.SetFont(&font);
		reference.SetHighColor(kGrey);
		reference.SetLowColor(kBlack);
		reference.DrawString("micropulse speed: 0.125000 second", BPoint(5, 15));
	});
	ASSERT_EQ(headless::ReadPixels(&reference, compared, &expected), B_OK);
	Locked(mainWindow, [&] { reference.SetOffscreenHost(nullptr); });
	ASSERT_EQ(headless::ReadPixels(slider, compared, &actual), B_OK);
	EXPECT_GT(CountTextPixels(mainWindow, FrameInWindow(slider)), 50);
	EXPECT_TRUE(testsupport::ImageMatches(actual, expected, "micropulse-text"));
}

std::string SliderLabel(KlapoWindow* window)
{
	std::string text;
	EXPECT_TRUE(window->Lock());
	text = window->PulseSlider()->LabelText();
	window->Unlock();
	return text;
}

TEST_F(MainWindowTest, SliderTextShowsThePeriodAndItsTempo)
{
	// The thumb's own period at the start, then exact periods from outside (Link or the JACK
	// transport at 140 BPM), then another count of pulses a beat.
	EXPECT_EQ(SliderLabel(mainWindow), "micropulse speed: 0.125000 second  120.0 BPM");
	mainWindow->ShowPulsePeriod(107143);
	EXPECT_EQ(SliderLabel(mainWindow), "micropulse speed: 0.107143 second  140.0 BPM");
	EXPECT_FLOAT_EQ(Position(mainWindow->PulseSlider()),
		std::round(slider_of_period(107143) * 900) / 900);
	mainWindow->SetPulsesPerBeat(24);
	EXPECT_EQ(SliderLabel(mainWindow), "micropulse speed: 0.107143 second  23.3 BPM");
	// Period 0 stands for no tempo.
	mainWindow->ShowPulsePeriod(0);
	EXPECT_EQ(SliderLabel(mainWindow), "micropulse speed: 0.000000 second");
	// Moving the thumb makes the text follow it again.
	mainWindow->ShowPulsePosition(0.5f);
	EXPECT_EQ(SliderLabel(mainWindow), "micropulse speed: 0.125000 second  20.0 BPM");
	Idle(mainWindow);
	EXPECT_TRUE(app->Periods().empty());
}

TEST_F(MainWindowTest, TypedTempoSetsTheExactPeriodAndBadEntriesChangeNothing)
{
	mainWindow->ShowPulsePeriod(93750);  // 160 BPM
	BView* track = mainWindow->dataViews[2];
	Locked(mainWindow, [&] { track->MakeFocus(true); });
	TempoEntry* field = nullptr;
	Locked(mainWindow, [&] { field = mainWindow->TempoField(); });
	auto typed = [&](const char* keys) {
		for (const char* key = keys; *key != '\0'; key++) {
			const char bytes[2] = {*key, '\0'};
			ASSERT_EQ(headless::KeyPress(mainWindow, bytes), B_OK);
		}
		Idle(mainWindow);
	};
	auto state = [&](std::string* text, std::string* error, bool* open) {
		Locked(mainWindow, [&] {
			*text = field->Text();
			*error = field->Error();
			*open = field->IsOpen();
		});
	};

	// Refused: out of range, nothing typed, a stray point. The field stays open with the
	// reason; the period and the track (whose keys 'm' and 'e' are swallowed) stay as they were.
	for (const char* bad : {"15", "1000", "", "1.2.3"}) {
		SCOPED_TRACE(bad);
		typed("t");
		typed(bad);
		ASSERT_EQ(headless::KeyPress(mainWindow, "\n"), B_OK);
		Idle(mainWindow);
		std::string text, error;
		bool open = false;
		state(&text, &error, &open);
		EXPECT_TRUE(open);
		EXPECT_EQ(error, "tempo: 20 to 999 BPM");
		ASSERT_EQ(headless::KeyPress(mainWindow, "\x1b"), B_OK);
		Idle(mainWindow);
		state(&text, &error, &open);
		EXPECT_FALSE(open);
	}
	typed("tm");
	// Open, the field is drawn in the strip's margin right of the sync button.
	EXPECT_GT(CountTextPixels(mainWindow, FrameInWindow(field)), 20);
	ASSERT_EQ(headless::KeyPress(mainWindow, "\x1b"), B_OK);
	Idle(mainWindow);
	EXPECT_EQ(T(2).muted, 0);
	EXPECT_TRUE(app->Periods().empty());
	EXPECT_EQ(SliderLabel(mainWindow), "micropulse speed: 0.093750 second  160.0 BPM");

	// 140 BPM at four pulses a beat: 60,000,000 / 560 = 107142.86 µs, sent and shown exactly.
	typed("t14\b40");
	ASSERT_EQ(headless::KeyPress(mainWindow, "\n"), B_OK);
	Idle(mainWindow);
	ASSERT_TRUE(testsupport::WaitFor([&] { return !app->Periods().empty(); }));
	EXPECT_EQ(app->Periods(), std::vector<int64>{107143});
	EXPECT_EQ(SliderLabel(mainWindow), "micropulse speed: 0.107143 second  140.0 BPM");
	BView* focus = nullptr;
	bool open = true;
	Locked(mainWindow, [&] {
		focus = mainWindow->CurrentFocus();
		open = field->IsOpen();
	});
	EXPECT_FALSE(open);
	EXPECT_EQ(focus, track);
	EXPECT_TRUE(testsupport::RectHasColor(mainWindow, FrameInWindow(field), kBlack, "closed"));

	// A tempo the clock cannot run at this many pulses a beat (one pulse of 3 s).
	mainWindow->SetPulsesPerBeat(1);
	std::string error;
	Locked(mainWindow, [&] { EXPECT_FALSE(mainWindow->SetTempo(20, &error)); });
	EXPECT_EQ(error, "too slow at 1 a beat");
	Idle(mainWindow);
	EXPECT_EQ(app->Periods().size(), 1u);
}

TEST_F(MainWindowTest, TempoKeysStepByATenthOrOneBpmAndTapsSetTheirAverage)
{
	// From 120 BPM (the thumb's 0.125 s at four pulses a beat).
	const struct {
		const char* key;
		int64 period;  // 60,000,000 / (BPM * 4), rounded
	} steps[] = {
		{"=", 124896},  // 120.1
		{">", 123865},  // 121.1
		{"-", 123967},  // 121.0
		{"<", 125000},  // 120.0
	};
	std::vector<int64> expected;
	for (const auto& step : steps) {
		SCOPED_TRACE(step.key);
		ASSERT_EQ(headless::KeyPress(mainWindow, step.key), B_OK);
		expected.push_back(step.period);
		ASSERT_TRUE(testsupport::WaitFor([&] { return app->Periods().size() == expected.size(); }));
		EXPECT_EQ(app->Periods(), expected);
	}

	// Taps: the first of a run sets nothing; then the average of the run.
	Locked(mainWindow, [&] {
		mainWindow->TapTempoAt(50000000);
		mainWindow->TapTempoAt(50400000);
		mainWindow->TapTempoAt(50800000);
	});
	expected.push_back(100000);  // 0.4 s a beat: 150 BPM
	expected.push_back(100000);
	ASSERT_TRUE(testsupport::WaitFor([&] { return app->Periods().size() == expected.size(); }));
	EXPECT_EQ(app->Periods(), expected);
	EXPECT_EQ(SliderLabel(mainWindow), "micropulse speed: 0.100000 second  150.0 BPM");

	// With no tempo (period 0) the steps do nothing.
	mainWindow->ShowPulsePeriod(0);
	ASSERT_EQ(headless::KeyPress(mainWindow, "="), B_OK);
	Idle(mainWindow);
	EXPECT_EQ(app->Periods().size(), expected.size());
}

TEST_F(MainWindowTest, AClickOnTheThumbWithoutMovingSendsNothing)
{
	// Wherever the thumb stands (900 values over some 276 pixels, so most positions are not
	// on a whole pixel), a press and release on it in one place leave it there.
	BView* slider = MainView("microPulseSlider");
	for (bigtime_t period : {107143, 92871, 125000, 300000, 1000}) {
		SCOPED_TRACE(period);
		mainWindow->ShowPulsePeriod(period);
		BRect thumb;
		float before = 0;
		Locked(mainWindow, [&] {
			thumb = mainWindow->PulseSlider()->ThumbFrame();
			before = mainWindow->PulseSlider()->Position();
		});
		for (float dx : {1.0f, 11.0f, 22.0f}) {
			BPoint where = FrameInWindow(slider).LeftTop() + BPoint(thumb.left + dx, thumb.top + 4);
			ASSERT_EQ(headless::MouseDown(mainWindow, where), B_OK);
			ASSERT_EQ(headless::MouseUp(mainWindow, where), B_OK);
			Idle(mainWindow);
			EXPECT_EQ(Position(mainWindow->PulseSlider()), before);
		}
		Locked(mainWindow, [&] { EXPECT_EQ(mainWindow->PulseSlider()->ShownPeriod(), period); });
	}
	EXPECT_TRUE(app->Periods().empty());
}

TEST_F(MainWindowTest, ControlStripIsBlackAroundItsControls)
{
	Idle(mainWindow);
	EXPECT_TRUE(testsupport::RectHasColor(mainWindow, BRect(0, 417, 199, 467), kBlack, "strip-left"));
	EXPECT_TRUE(testsupport::RectHasColor(mainWindow, BRect(601, 417, 752, 467), kBlack,
		"strip-right"));
	EXPECT_TRUE(testsupport::RectHasColor(mainWindow, BRect(241, 417, 249, 467), kBlack,
		"strip-gap"));
	BRect sync = FrameInWindow(MainView("syncButton"));
	EXPECT_GT(testsupport::CountColor(mainWindow, sync, kGreen), 40);
	EXPECT_EQ(testsupport::CountColor(mainWindow, sync, kRed), 0);
}

}  // namespace
}  // namespace wintest
