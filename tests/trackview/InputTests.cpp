// Mouse drawing (the column walk, pins, the hit-list range), cells, keys, copy and paste, drops.
#include <AppDefs.h>
#include <EntryRef.h>

#include <cmath>
#include <vector>

#include "KlapoMessages.h"
#include "TrackViewFixture.h"

namespace tvtest {
namespace {

constexpr uint32 kCtrl = B_COMMAND_KEY | B_CONTROL_KEY;

// Steps of the curve whose value differs from `untouched`.
std::vector<int32> ChangedSteps(Relaxed<float>* curve, float untouched)
{
	std::vector<int32> steps;
	for (int32 i = 0; i < kStepCapacity; i++) {
		if (curve[i] != untouched)
			steps.push_back(i);
	}
	return steps;
}

std::vector<int32> Range(int32 from, int32 to)
{
	std::vector<int32> steps;
	for (int32 i = from; i <= to; i++)
		steps.push_back(i);
	return steps;
}

TEST_F(TrackViewTest, DragWritesOneColumnPerStepFirstWithTheOldHeight)
{
	// y 26 is level 50 (0.5), y 11 level 80 (0.8).
	Press(BPoint(150, 26));
	EXPECT_TRUE(ChangedSteps(T().events, 0).empty()) << "a press writes nothing";
	Move(BPoint(160, 11));
	EXPECT_EQ(ChangedSteps(T().events, 0), Range(50, 59));
	EXPECT_EQ(T().events[50], 0.5f);
	for (int32 s = 51; s <= 59; s++)
		EXPECT_EQ(T().events[s], 0.8f) << "step " << s;

	// Back to the left at y 36 (level 30): steps 58 down to 54.
	Move(BPoint(155, 36));
	EXPECT_EQ(T().events[58], 0.8f) << "first column of the walk takes the previous height";
	for (int32 s = 54; s <= 57; s++)
		EXPECT_EQ(T().events[s], 0.3f) << "step " << s;
	EXPECT_EQ(T().events[53], 0.8f);
	EXPECT_EQ(T().events[59], 0.8f);

	// The marker of the last written column shows the new value in grey (events mode).
	headless::Image column = DefaultColumn();
	column.Set(0, 36, kGrey);
	EXPECT_TRUE(testsupport::ImageMatches(Column(155), column, "marker"));
}

TEST_F(TrackViewTest, ReleaseInEventsModeRegeneratesExactlyTheTouchedSteps)
{
	Locked([&] {
		T().lumpiness = 0;
		for (int32 i = 0; i < kStepCapacity; i++)
			T().hits[i] = 1;
	});
	Press(BPoint(150, 26));
	Move(BPoint(160, 11));
	Locked([&] {
		EXPECT_EQ(view->fillStart, 49);
		EXPECT_EQ(view->fillEnd, 60);
	});
	Release(BPoint(160, 11));
	// The accumulator restarts at the pressed step: no hit there nor at the next step.
	EXPECT_EQ(T().hits[48], 1);
	EXPECT_EQ(T().hits[49], 0);
	EXPECT_EQ(T().hits[50], 0);
	EXPECT_EQ(T().hits[60], 1);
	Locked([&] { EXPECT_FALSE(view->drawingCurve); });
}

TEST_F(TrackViewTest, PurelyVerticalMoveWritesTheNextColumnThenThePressedOne)
{
	Press(BPoint(150, 26));
	Move(BPoint(150, 11));
	EXPECT_EQ(ChangedSteps(T().events, 0), Range(49, 50));
	EXPECT_EQ(T().events[50], 0.5f);
	EXPECT_EQ(T().events[49], 0.8f);
	Release(BPoint(150, 11));

	// At x 750 the step to the right would reach the data area's right edge, so the walk
	// writes only the pressed column: step 650 stays untouched.
	Press(BPoint(750, 26));
	Move(BPoint(750, 11));
	EXPECT_EQ(T().events[649], 0.8f);
	EXPECT_EQ(T().events[650], 0.0f);
}

TEST_F(TrackViewTest, DragPinsThePointerToTheDataAreaEdges)
{
	Locked([&] { view->mode = CURVE_PAN; });
	Press(BPoint(150, 26));
	Move(BPoint(900, -40));
	// Pinned to x 751 (step 650) and the top row (+1).
	EXPECT_EQ(T().pan[650], 1.0f);
	EXPECT_EQ(T().pan[649], 1.0f);
	EXPECT_EQ(T().pan[651], 0.0f);
	Move(BPoint(-30, 200));
	EXPECT_EQ(T().pan[0], -1.0f);
	EXPECT_EQ(T().pan[1], -1.0f);
	Release(BPoint(-30, 200));
	EXPECT_EQ(ChangedSteps(T().pan, 0), Range(0, 650));
}

TEST_F(TrackViewTest, PointerHeightMapsToLevelsAtBothZooms)
{
	struct Case {
		bool zoomed;
		int16 mode;
		float y;
		float value;
	};
	const Case cases[] = {
		{false, CURVE_EVENTS, 26, 0.5f},
		{false, CURVE_PAN, 26, 0.0f},
		{false, CURVE_EVENTS, 27, 0.48f},
		{false, CURVE_PAN, 27, -0.04f},
		{true, CURVE_GAIN, 51, 0.5f},
		{true, CURVE_FREQ, 52, -0.02f},
		{true, CURVE_GAIN, 101, 0.0f},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(testing::Message() << "zoomed " << c.zoomed << " mode " << c.mode << " y " << c.y);
		Locked([&] {
			view->ResizeTo(752, c.zoomed ? 102 : 52);
			view->ChangeZoom(c.zoomed);
			view->mode = c.mode;
		});
		Press(BPoint(300, c.y));
		Move(BPoint(301, c.y));
		Release(BPoint(301, c.y));
		EXPECT_FLOAT_EQ(T().Curve(c.mode)[200], c.value);
	}
}

TEST_F(TrackViewTest, CellPressesGoToTheEarlierCellOnASharedEdge)
{
	struct Case {
		BPoint where;
		int16 mode;
	};
	const Case cases[] = {
		{{33, 25}, CURVE_PAN},
		{{66, 25}, CURVE_GAIN},
		{{80, 25}, CURVE_FREQ},
		{{50, 8}, CURVE_EVENTS},
	};
	for (const Case& c : cases) {
		Press(c.where);
		Release(c.where);
		Locked([&] { EXPECT_EQ(view->GetMode(), c.mode) << "press at " << c.where.x << ", " << c.where.y; });
	}
	Press(BPoint(80, 45));
	Release(BPoint(80, 45));
	EXPECT_EQ(T().muted, 1);
}

TEST_F(TrackViewTest, ClearCellAndKeysClearTheActiveCurveOrAllOfThem)
{
	struct Case {
		const char* key;  // nullptr: the clear cell
		uint32 modifiers;
		bool all;
	};
	const Case cases[] = {
		{nullptr, 0, false}, {nullptr, B_SHIFT_KEY, true},
		{"\x08", 0, false}, {"\x08", B_SHIFT_KEY, true},
		{"\x7f", 0, false}, {"\x7f", B_SHIFT_KEY, true},
		{"c", 0, false}, {"C", B_SHIFT_KEY, true}, {"C", B_CAPS_LOCK, false},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(testing::Message() << (c.key ? c.key : "cell") << " modifiers " << c.modifiers);
		Locked([&] {
			view->mode = CURVE_PAN;
			T().pan[5] = 0.5f;
			T().gain[5] = 0.9f;
		});
		if (c.key == nullptr) {
			Press(BPoint(50, 45), c.modifiers);
			Release(BPoint(50, 45));
		} else {
			Key(c.key, c.modifiers);
		}
		EXPECT_EQ(T().pan[5], 0.0f);
		EXPECT_EQ(T().gain[5], c.all ? 0.5f : 0.9f);
		Locked([&] { EXPECT_EQ(view->GetMode(), CURVE_PAN); });
	}
}

TEST_F(TrackViewTest, KeysReachTheirTransformsThroughTheModifiers)
{
	// Pan mode, a single bump of 0.5 at step 10 over a flat row.
	struct Case {
		const char* key;
		uint32 modifiers;
		int32 step;
		float value;
	};
	const Case cases[] = {
		{"\x1c", 0, 9, 0.5f},               // shift toward step 0
		{"\x1d", 0, 11, 0.5f},              // shift toward the end
		{"\x1c", kCtrl | B_SHIFT_KEY, 639, 0.5f},  // flip sideways
		{"\x1d", kCtrl | B_SHIFT_KEY, 639, 0.5f},
		{"\x1c", kCtrl, 10, 0.45f},         // skew anchored at 0: step 10 samples 10.1
		{"\x1e", 0, 0, 0.02f},              // shift up
		{"\x1f", 0, 0, -0.02f},             // shift down
		{"\x1e", kCtrl, 0, 0.05f},          // skew up
		{"\x1f", kCtrl, 0, -0.05f},         // skew down
		{"\x1e", kCtrl | B_SHIFT_KEY, 10, -0.5f},  // flip upside down
		{"s", 0, 9, 1.0f / 6},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(testing::Message() << "key " << int(c.key[0]) << " modifiers " << c.modifiers);
		Locked([&] {
			view->mode = CURVE_PAN;
			for (int32 i = 0; i < kStepCapacity; i++)
				T().pan[i] = 0;
			T().pan[10] = 0.5f;
		});
		Key(c.key, c.modifiers);
		EXPECT_NEAR(T().pan[c.step], c.value, 1e-6);
	}
}

TEST_F(TrackViewTest, ModeKeysSelectTheCurve)
{
	const std::pair<const char*, int16> keys[] = {
		{"p", CURVE_PAN}, {"g", CURVE_GAIN}, {"f", CURVE_FREQ}, {"e", CURVE_EVENTS}};
	for (const auto& [key, mode] : keys) {
		Key(key);
		Locked([&] { EXPECT_EQ(view->GetMode(), mode) << key; });
	}
	Key("l");
	Locked([&] { EXPECT_EQ(view->GetMode(), CURVE_EVENTS) << "Load puts the mode back"; });
	Key("m");
	EXPECT_EQ(T().muted, 1);
}

TEST_F(TrackViewTest, CommandClickAsksTheWindowToZoomAndChangesNothingElse)
{
	Locked([&] { host.SetActiveSound(1); });
	Press(BPoint(300, 20), B_COMMAND_KEY);
	Release(BPoint(300, 20));
	Move(BPoint(320, 30));

	int32 zoomRequests = 0;
	for (const BMessage& m : window->Received()) {
		if (m.what != MSG_CHANGE_ZOOM)
			continue;
		zoomRequests++;
		int16 which = -1;
		EXPECT_EQ(m.FindInt16("which", &which), B_OK);
		EXPECT_EQ(which, 0);
	}
	EXPECT_EQ(zoomRequests, 1);
	EXPECT_EQ(host.GetActiveSound(), 0);
	EXPECT_TRUE(ChangedSteps(T().events, 0).empty());
	Locked([&] { EXPECT_FALSE(view->drawingCurve || view->zoomed); });
}

TEST_F(TrackViewTest, PasteBeforeAnyCopyGivesTheBottomOfEveryRange)
{
	const std::pair<int16, float> cases[] = {
		{CURVE_EVENTS, 0.0f}, {CURVE_GAIN, 0.0f}, {CURVE_PAN, -1.0f}, {CURVE_FREQ, -1.0f}};
	for (const auto& [mode, value] : cases) {
		Locked([&] {
			view->mode = mode;
			T().hits[77] = 1;
			T().Curve(mode)[77] = 0.6f;
		});
		Send(B_PASTE);
		EXPECT_EQ(T().Curve(mode)[77], value) << "mode " << mode;
		EXPECT_EQ(T().Curve(mode)[1023], value) << "all 1024 entries";
		EXPECT_EQ(T().hits[77], mode == CURVE_EVENTS ? 0 : 1) << "mode " << mode;
	}
}

TEST_F(TrackViewTest, CopiedCurvesPasteAcrossModesThroughTheZeroToOneBuffer)
{
	Locked([&] {
		view->mode = CURVE_PAN;
		T().pan[3] = 1.0f;
		T().pan[4] = -0.5f;
	});
	Send(B_COPY);
	EXPECT_EQ(song->copyCurve[3], 1.0f);
	EXPECT_EQ(song->copyCurve[4], 0.25f);

	Locked([&] { second->mode = CURVE_GAIN; });
	Send(B_PASTE, second);
	EXPECT_EQ(T(1).gain[3], 1.0f);
	EXPECT_EQ(T(1).gain[4], 0.25f);
	Locked([&] { second->mode = CURVE_FREQ; });
	Send(B_PASTE, second);
	EXPECT_EQ(T(1).freq[3], 1.0f);
	EXPECT_EQ(T(1).freq[4], -0.5f);
}

TEST_F(TrackViewTest, ShiftCopyAndPasteCarryTheExactHitsInEventsModeOnly)
{
	Locked([&] {
		T().lumpiness = 100;
		for (int32 i = 0; i < kStepCount; i++) {
			T().events[i] = 0.5f;
			T().hits[i] = (i % 3 == 0) ? 1 : 0;
		}
		T(1).hits[2] = 1;
	});

	// In pan mode neither does anything but the paste's redraw.
	Locked([&] { view->mode = CURVE_PAN; second->mode = CURVE_PAN; });
	Send(MSG_SHIFT_COPY);
	EXPECT_EQ(song->copyHits[0], 0);
	Send(MSG_SHIFT_PASTE, second);
	EXPECT_EQ(T(1).hits[2], 1);
	EXPECT_EQ(T(1).hits[0], 0);

	Locked([&] { view->mode = CURVE_EVENTS; second->mode = CURVE_EVENTS; });
	Send(MSG_SHIFT_COPY);
	Send(MSG_SHIFT_PASTE, second);
	for (int32 i = 0; i < kStepCount; i++) {
		ASSERT_EQ(T(1).hits[i], T().hits[i]) << "step " << i;
		ASSERT_EQ(T(1).events[i], 0.5f) << "step " << i;
	}
}

TEST_F(TrackViewTest, DropWithRefsMakesTheTrackActiveAndWithoutRefsDoesNothing)
{
	Locked([&] { host.SetActiveSound(0); });
	Send(B_SIMPLE_DATA, second);
	EXPECT_EQ(host.GetActiveSound(), 0);

	BMessage drop(B_SIMPLE_DATA);
	entry_ref ref("/tmp/klapo-dropped.wav");
	drop.AddRef("refs", &ref);
	Send(&drop, second);
	EXPECT_EQ(host.GetActiveSound(), 1);
	// Only the drop with a file went on to the application, which loads it.
	EXPECT_EQ(host.Commands(), std::vector<uint32>{B_SIMPLE_DATA});
}

}  // namespace
}  // namespace tvtest
