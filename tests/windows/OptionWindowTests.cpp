// The options window: sliders and their conversions, selecting a track, activation, closing and
// keys.
#include <AppDefs.h>
#include <Slider.h>
#include <View.h>

#include <cstring>
#include <string>

#include "KlapoMessages.h"
#include "OptionView.h"
#include "WindowsFixture.h"
#include "display/headless/HeadlessDisplay.h"

namespace wintest {
namespace {

struct SliderRow {
	const char* name;
	const char* label;
	float initial;
};

const SliderRow kRows[5] = {
	{"lumpinessSlider", "event lumpiness: 0.0 - 1.0", 0.5f},
	{"freqRangeSlider", "freq. offset range: +-0Hz-5000Hz", 0.1f},
	{"glissSlider", "gliss time: 0.0 - 1.0 second", 0.0f},
	{"speedSlider", "track speed: 0% - 100%", 0.5f},
	{"gainSlider", "track gain: 0.0 - 1.0", 1.0f},
};

// The five parameters of a track, compared whole.
struct Params {
	int16 lumpiness;
	float freqRange, glissTime, speed, trackGain;
	bool operator==(const Params&) const = default;
};

class OptionWindowTest : public WindowsTest {
protected:
	Params Of(int32 track)
	{
		Track& t = T(track);
		return Params{t.lumpiness, t.freqRange, t.glissTime, t.speed, t.trackGain};
	}
	void Give(int32 track, Params p)
	{
		Track& t = T(track);
		t.lumpiness = p.lumpiness;
		t.freqRange = p.freqRange;
		t.glissTime = p.glissTime;
		t.speed = p.speed;
		t.trackGain = p.trackGain;
	}

	// Positions of the five sliders, top to bottom.
	std::vector<float> Positions()
	{
		std::vector<float> positions;
		for (const SliderRow& row : kRows)
			positions.push_back(Position(OptionSlider(row.name)));
		return positions;
	}

	// Moves a slider as the user would: grabs the thumb at its centre and drags it to the value.
	void Press(BSlider* slider, int32 value)
	{
		BPoint grab, target;
		Locked(optionWindow, [&] {
			BRect bar = slider->BarFrame();
			BRect thumb = slider->ThumbFrame();
			grab = slider->ConvertToWindow(
				BPoint(thumb.left + BSlider::kThumbWidth / 2, (thumb.top + thumb.bottom) / 2));
			for (float x = bar.left - 20; x <= bar.right + 20; x++) {
				if (slider->ValueForPoint(BPoint(x, bar.top)) == value) {
					target = slider->ConvertToWindow(BPoint(x, grab.y));
					target.y = grab.y;
					break;
				}
			}
		});
		ASSERT_EQ(headless::Drag(optionWindow, grab, target, 4), B_OK);
		Settle(optionWindow, 2);  // the slider posts its messages to the window
		ASSERT_EQ(Position(slider), value / 100.0f) << slider->Name();
	}

	BRect Box(int32 i)
	{
		BRect box;
		OptionView* view = dynamic_cast<OptionView*>(optionWindow->FindView("OptionView"));
		Locked(optionWindow, [&] { box = view->TrackBox(i); });
		return box;
	}

	int32 RedIn(BRect rect)
	{
		Idle(optionWindow);
		return testsupport::CountColor(optionWindow, rect, kRed);
	}

	void Activate(BWindow* window, bool active)
	{
		ASSERT_EQ(headless::SetActive(window, active), B_OK);
		Idle(window);
	}
};

TEST_F(OptionWindowTest, LaysOutTheSelectorAndFiveSlidersWithTheirLabels)
{
	std::string title;
	Locked(optionWindow, [&] { title = optionWindow->Title(); });
	EXPECT_EQ(title, "Klapo");
	for (int32 r = 0; r < 5; r++) {
		BSlider* slider = OptionSlider(kRows[r].name);
		ASSERT_NE(slider, nullptr) << kRows[r].name;
		EXPECT_EQ(slider->Frame(), BRect(20, 40 * r, 200, 40 * r + 30)) << kRows[r].name;
		EXPECT_STREQ(slider->Label(), kRows[r].label);
		EXPECT_EQ(slider->MinValue(), 0);
		EXPECT_EQ(slider->MaxValue(), 100);
	}
	for (int32 i = 0; i < kTrackCount; i++)
		EXPECT_EQ(Box(i), BRect(1, 25 * i + 1, 19, 25 * i + 24)) << "box " << i;

	// Box 0 is outlined in red, every other box in green, on black.
	EXPECT_GT(RedIn(Box(0)), 60);
	for (int32 i = 1; i < kTrackCount; i++) {
		EXPECT_EQ(RedIn(Box(i)), 0) << "box " << i;
		EXPECT_GT(testsupport::CountColor(optionWindow, Box(i), kGreen), 60) << "box " << i;
	}
	EXPECT_TRUE(testsupport::RectHasColor(optionWindow, BRect(2, 52, 9, 73), kBlack, "box-inside"));
}

TEST_F(OptionWindowTest, InitialPositionsMatchTheTrackDefaults)
{
	std::vector<float> expected;
	for (const SliderRow& row : kRows)
		expected.push_back(row.initial);
	EXPECT_EQ(Positions(), expected);
	// SetWhich(0) on a default track agrees with them, and writes nothing.
	Params before = Of(0);
	optionWindow->SetWhich(0);
	EXPECT_EQ(Positions(), expected);
	EXPECT_EQ(Of(0), before);
}

TEST_F(OptionWindowTest, SliderMessagesWriteTheConvertedPositionIntoTheSelectedTrack)
{
	struct Case {
		const char* slider;
		uint32 code;
		float position;
		std::function<bool(const Track&)> written;
		const char* what;
	};
	// 0.29 is 0.2899999917 in single precision: the percentage truncates to 28.
	const Case cases[] = {
		{"lumpinessSlider", MSG_LUMPINESS, 0.29f, [](const Track& t) { return t.lumpiness == 28; },
			"lumpiness 28"},
		{"lumpinessSlider", MSG_LUMPINESS, 0.5f, [](const Track& t) { return t.lumpiness == 50; },
			"lumpiness 50"},
		{"lumpinessSlider", MSG_LUMPINESS, 1.0f, [](const Track& t) { return t.lumpiness == 100; },
			"lumpiness 100"},
		{"freqRangeSlider", MSG_FREQ_RANGE, 0.35f,
			[](const Track& t) { return t.freqRange == 3500.0f; }, "range 3500"},
		{"glissSlider", MSG_GLISS, 0.25f,
			[](const Track& t) { return t.glissTime == 250000.0f; }, "gliss 250000"},
		{"speedSlider", MSG_TRACK_SPEED, 0.73f, [](const Track& t) { return t.speed == 0.73f; },
			"speed 0.73"},
		{"gainSlider", MSG_TRACK_GAIN, 0.0f, [](const Track& t) { return t.trackGain == 0.0f; },
			"gain 0"},
	};
	optionWindow->SetWhich(6);
	for (const Case& c : cases) {
		BSlider* slider = OptionSlider(c.slider);
		Locked(optionWindow, [&] { slider->SetPosition(c.position); });
		BMessage message(c.code);
		Post(optionWindow, &message);
		EXPECT_TRUE(c.written(T(6))) << c.what;
	}
	// Only track 6 changed.
	Params defaults = Of(0);
	for (int32 i = 0; i < kTrackCount; i++) {
		if (i == 6)
			continue;
		EXPECT_EQ(Of(i), defaults) << "track " << i;
	}
}

TEST_F(OptionWindowTest, DraggingASliderWritesTheTrack)
{
	optionWindow->SetWhich(1);
	Press(OptionSlider("lumpinessSlider"), 29);
	EXPECT_EQ(T(1).lumpiness, 28);
	Press(OptionSlider("freqRangeSlider"), 35);
	EXPECT_EQ(T(1).freqRange, 3500.0f);
	Press(OptionSlider("gainSlider"), 55);
	EXPECT_EQ(T(1).trackGain, 0.55f);
	EXPECT_EQ(T(0).lumpiness, 50);
}

TEST_F(OptionWindowTest, SetWhichShowsTheTracksValuesAndWritesNothing)
{
	const Params stored{37, 1000.0f, 250000.0f, 0.25f, 0.8f};
	Give(2, stored);
	optionWindow->SetWhich(2);
	EXPECT_EQ(optionWindow->Which(), 2);
	std::vector<float> expected{0.37f, 0.1f, 0.25f, 0.25f, 0.8f};
	EXPECT_EQ(Positions(), expected);
	Idle(optionWindow);
	EXPECT_EQ(Of(2), stored);
	EXPECT_GT(RedIn(Box(2)), 60);
	EXPECT_EQ(RedIn(Box(0)), 0);

	// Indices outside 0 to 7 change nothing.
	for (int16 bad : {8, -1, 1000}) {
		optionWindow->SetWhich(bad);
		EXPECT_EQ(optionWindow->Which(), 2);
		EXPECT_EQ(Positions(), expected);
	}
}

TEST_F(OptionWindowTest, ClickingBoxThreeWhileTrackFiveIsActiveEditsThreeThenActivationShowsFive)
{
	Give(3, Params{20, 2000.0f, 100000.0f, 0.3f, 0.6f});
	Give(5, Params{70, 4000.0f, 500000.0f, 0.9f, 0.2f});
	Locked(mainWindow, [&] { app->SetActiveSound(5); });
	const std::vector<float> trackFive{0.7f, 0.4f, 0.5f, 0.9f, 0.2f};
	const std::vector<float> trackThree{0.2f, 0.2f, 0.1f, 0.3f, 0.6f};
	EXPECT_EQ(Positions(), trackFive);

	BRect box3 = Box(3);
	ASSERT_EQ(headless::MouseDown(optionWindow, BPoint(box3.left + 5, box3.top + 5)), B_OK);
	ASSERT_EQ(headless::MouseUp(optionWindow, BPoint(box3.left + 5, box3.top + 5)), B_OK);
	Idle(optionWindow);
	EXPECT_EQ(optionWindow->Which(), 3);
	EXPECT_EQ(Positions(), trackThree);
	EXPECT_EQ(app->GetActiveSound(), 5);
	EXPECT_GT(RedIn(Box(3)), 60);
	EXPECT_EQ(RedIn(Box(5)), 0);

	Press(OptionSlider("speedSlider"), 40);
	EXPECT_EQ(T(3).speed, 0.4f);
	EXPECT_EQ(T(5).speed, 0.9f);

	// Over to the main window and back, the active track still 5.
	Activate(optionWindow, false);
	Activate(mainWindow, true);
	Activate(mainWindow, false);
	Activate(optionWindow, true);
	EXPECT_EQ(optionWindow->Which(), 5);
	EXPECT_GT(RedIn(Box(5)), 60);
	EXPECT_EQ(RedIn(Box(3)), 0);
	const std::vector<float> stillThree{0.2f, 0.2f, 0.1f, 0.4f, 0.6f};
	EXPECT_EQ(Positions(), stillThree);

	// The next move writes that slider's value into track 5, nothing else.
	Press(OptionSlider("gainSlider"), 55);
	EXPECT_EQ(T(5).trackGain, 0.55f);
	EXPECT_EQ((Params{70, 4000.0f, 500000.0f, 0.9f, 0.55f}), Of(5));
	EXPECT_EQ((Params{20, 2000.0f, 100000.0f, 0.4f, 0.6f}), Of(3));
}

TEST_F(OptionWindowTest, ClosingStoresTheFrameAndOnlyHides)
{
	ASSERT_EQ(headless::PressCloseButton(optionWindow), B_OK);
	ASSERT_TRUE(testsupport::WaitFor([&] { return Hidden(optionWindow); }));
	EXPECT_EQ(app->optionWindowRect, BRect(5, 100, 205, 300));
	EXPECT_TRUE(BLooper::IsAlive(optionWindow));
	EXPECT_EQ(app->QuitRequests(), 0);
	// Still selectable while hidden, as the main window's clicks expect.
	optionWindow->SetWhich(4);
	EXPECT_EQ(optionWindow->Which(), 4);
}

TEST_F(OptionWindowTest, SpaceInTheSelectorStartsPlayback)
{
	OptionView* view = dynamic_cast<OptionView*>(optionWindow->FindView("OptionView"));
	Locked(optionWindow, [&] { view->MakeFocus(true); });
	ASSERT_EQ(headless::KeyPress(optionWindow, "q"), B_OK);
	ASSERT_EQ(headless::KeyPress(optionWindow, " "), B_OK);
	Idle(optionWindow);
	ASSERT_TRUE(AppReceived(MSG_PLAY));
	EXPECT_EQ(app->Codes(), std::vector<uint32>{MSG_PLAY});
}

TEST_F(OptionWindowTest, KeysReachTheSlidersOnceTheWindowIsActiveAndSpaceStillPlays)
{
	BSlider* lumpiness = OptionSlider("lumpinessSlider");
	BSlider* freqRange = OptionSlider("freqRangeSlider");
	// The green line under a slider's thumb, in window coordinates.
	auto focusLine = [&](BSlider* slider) {
		BRect line;
		Locked(optionWindow, [&] {
			BRect thumb = slider->ThumbFrame();
			line = slider->ConvertToWindow(BRect(thumb.left, thumb.bottom, thumb.right, thumb.bottom));
		});
		Idle(optionWindow);
		return testsupport::CountColor(optionWindow, line, kGreen);
	};
	EXPECT_EQ(focusLine(lumpiness), 0);

	// Activated for the first time, the window gives its first slider the focus.
	Activate(optionWindow, true);
	EXPECT_EQ(focusLine(lumpiness), (int32)BSlider::kThumbWidth);
	ASSERT_EQ(headless::KeyPress(optionWindow, " "), B_OK);
	Idle(optionWindow);
	ASSERT_TRUE(AppReceived(MSG_PLAY));

	// Tab to the next slider; the arrow keys move it and write the track.
	ASSERT_EQ(headless::KeyPress(optionWindow, "\t"), B_OK);
	EXPECT_EQ(focusLine(lumpiness), 0);
	EXPECT_EQ(focusLine(freqRange), (int32)BSlider::kThumbWidth);
	ASSERT_EQ(headless::KeyPress(optionWindow, "\x1d"), B_OK);  // right arrow
	Settle(optionWindow, 2);
	EXPECT_EQ(Position(freqRange), 0.11f);
	EXPECT_EQ(Of(0).freqRange, 1100.0f);
	ASSERT_EQ(headless::KeyPress(optionWindow, "\t", B_SHIFT_KEY), B_OK);
	EXPECT_EQ(focusLine(lumpiness), (int32)BSlider::kThumbWidth);
}

}  // namespace
}  // namespace wintest
