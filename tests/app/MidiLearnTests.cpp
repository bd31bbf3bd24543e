// MIDI learn: the state machine of the keys, the controls moved and the knobs that come in; the
// bindings in the settings file; and the application, where a learned knob moves the micropulse
// slider, an option of a track and a mute, and the sliders follow.
#include <Message.h>
#include <Slider.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "HelpWindow.h"
#include "KlapoMessages.h"
#include "KlapoPlayer.h"
#include "MidiLearn.h"
#include "PulsePeriod.h"
#include "QEXSlider.h"
#include "Settings.h"
#include "ShellFixture.h"
#include "TestSupport.h"
#include "TransportPulses.h"

namespace shelltest {
namespace {

constexpr MidiControl kPulse{MidiControl::kPulse, 0};
constexpr MidiControl kGain3{MidiControl::kTrackGain, 2};
constexpr MidiControl kMute5{MidiControl::kMute, 4};

// What the application is given for a knob: the control it moves, or none; whether it bound.
struct Outcome {
	std::optional<MidiControl> moves;
	bool bound;
};

Outcome Knob(MidiLearn& learn, uint8 channel, uint8 number)
{
	Outcome outcome;
	outcome.moves = learn.Received(channel, number, &outcome.bound);
	return outcome;
}

TEST(MidiLearnTest, ALearnedKnobMovesItsControlAndANewBindingReplacesTheOld)
{
	MidiLearn learn;
	// Off, and learning with no control moved yet: a knob does nothing and is not wanted.
	EXPECT_FALSE(Knob(learn, 0, 7).moves.has_value());
	learn.ToggleLearn();
	EXPECT_EQ(learn.TitleText(), " [midi learn]");
	EXPECT_FALSE(learn.Wants(0, 7));
	Outcome outcome = Knob(learn, 0, 7);
	EXPECT_FALSE(outcome.bound || outcome.moves.has_value());

	learn.Touched(kGain3);
	EXPECT_EQ(learn.TitleText(), " [midi learn: track 3 gain]");
	EXPECT_TRUE(learn.Wants(9, 99));  // any knob may be the one
	outcome = Knob(learn, 1, 74);
	EXPECT_TRUE(outcome.bound);
	EXPECT_FALSE(outcome.moves.has_value());  // the binding change moves nothing
	EXPECT_EQ(learn.TitleText(), " [midi learn]");  // ready for the next control
	EXPECT_EQ(Knob(learn, 1, 74).moves, kGain3);
	EXPECT_FALSE(Knob(learn, 0, 74).moves.has_value());  // another channel is another knob
	EXPECT_TRUE(learn.Wants(1, 74));
	EXPECT_FALSE(learn.Wants(0, 74));

	// The same knob to another control: the old control is left unbound.
	learn.Touched(kPulse);
	EXPECT_TRUE(Knob(learn, 1, 74).bound);
	// Another knob to the pulse: the first knob is free again.
	learn.Touched(kPulse);
	EXPECT_TRUE(Knob(learn, 0, 1).bound);
	EXPECT_EQ(learn.Bindings(), (std::vector<MidiBinding>{{0, 1, kPulse}}));
	EXPECT_FALSE(Knob(learn, 1, 74).moves.has_value());

	// Leaving forgets a control moved but not bound; bindings stay and move.
	learn.Touched(kMute5);
	learn.ToggleLearn();
	EXPECT_EQ(learn.TitleText(), "");
	EXPECT_FALSE(learn.Touched(kMute5));
	EXPECT_EQ(Knob(learn, 0, 1).moves, kPulse);
	EXPECT_FALSE(Knob(learn, 0, 2).moves.has_value());
}

TEST(MidiLearnTest, ForgetUnbindsTheNextControlMovedOnly)
{
	MidiLearn learn;
	learn.SetBindings({{0, 1, kPulse}, {0, 2, kGain3}});
	learn.ToggleForget();  // not learning: nothing
	EXPECT_EQ(learn.CurrentMode(), MidiLearn::Mode::kOff);
	learn.ToggleLearn();
	learn.ToggleForget();
	EXPECT_EQ(learn.TitleText(), " [midi forget]");
	EXPECT_TRUE(learn.Touched(kGain3));
	EXPECT_EQ(learn.TitleText(), " [midi learn]");  // back to learning
	// The next control moved is to be bound again, not forgotten.
	learn.Touched(kPulse);
	EXPECT_EQ(learn.Bindings(), (std::vector<MidiBinding>{{0, 1, kPulse}}));
	learn.ToggleForget();
	EXPECT_FALSE(learn.Touched(kMute5));  // had none
	EXPECT_EQ(learn.Bindings().size(), 1u);
}

TEST(MidiLearnTest, SetBindingsKeepsOnlyUsableOnesAndTheLastOfAKnobOrControl)
{
	MidiLearn learn;
	learn.SetBindings({
		{16, 1, kPulse},                              // no such channel
		{0, 128, kPulse},                             // no such controller
		{0, 3, {MidiControl::kPulse, 1}},             // one micropulse slider only
		{0, 4, {MidiControl::kTrackGain, 8}},         // no ninth track
		{0, 5, {MidiControl::kScene, 128}},           // beyond the scenes a knob can choose
		{0, 6, {MidiControl::kKindCount, 0}},         // a kind this program does not know
		{0, 7, kGain3},
		{0, 8, kGain3},                               // the control's last knob wins
		{2, 9, kMute5},
		{2, 9, {MidiControl::kScene, 3}},             // the knob's last control wins
	});
	EXPECT_EQ(learn.Bindings(), (std::vector<MidiBinding>{
		{0, 8, kGain3}, {2, 9, {MidiControl::kScene, 3}}}));
}

class MidiBindingSettingsTest : public testing::Test {
protected:
	void SetUp() override { setenv("XDG_CONFIG_HOME", folder.Path().c_str(), 1); }
	TempFolder folder{"klapo-midi-settings"};
};

TEST_F(MidiBindingSettingsTest, BindingsComeBackAndBrokenOnesAreDropped)
{
	BRect main(50, 100, 802, 550);
	BRect option(5, 100, 205, 300);
	const std::vector<MidiBinding> bindings = {
		{0, 1, kPulse}, {15, 127, kGain3}, {3, 0, kMute5}, {0, 2, {MidiControl::kScene, 127}}};
	WriteSettings(main, option, bindings);
	std::vector<MidiBinding> read;
	ReadSettings(main, option, &read);
	EXPECT_EQ(read, bindings);

	// A file from anywhere: values that name no knob or control are skipped, the rest kept;
	// a key of another type is no binding.
	BMessage hostile(0);
	for (uint32 packed : {0xffffffffu, 0x10000000u, 0x00800000u, 0x00000800u, 0x00000108u,
			0x00010100u, 0x00020000u})
		hostile.AddInt32("midiBinding", (int32)packed);
	std::string bytes((size_t)hostile.FlattenedSize(), '\0');
	ASSERT_EQ(hostile.Flatten(bytes.data(), (ssize_t)bytes.size()), B_OK);
	WriteBytes(folder.Path("KlapoPrefs"), bytes);
	testing::internal::CaptureStdout();
	ReadSettings(main, option, &read);
	testing::internal::GetCapturedStdout();
	EXPECT_EQ(read, (std::vector<MidiBinding>{
		{0, 1, {MidiControl::kLumpiness, 0}}, {0, 2, kPulse}}));

	BMessage wrongType(0);
	wrongType.AddString("midiBinding", "CC 7");
	bytes.assign((size_t)wrongType.FlattenedSize(), '\0');
	ASSERT_EQ(wrongType.Flatten(bytes.data(), (ssize_t)bytes.size()), B_OK);
	WriteBytes(folder.Path("KlapoPrefs"), bytes);
	testing::internal::CaptureStdout();
	ReadSettings(main, option, &read);
	testing::internal::GetCapturedStdout();
	EXPECT_TRUE(read.empty());
}

// In the application: what the MIDI input posts for a knob, and the keys' messages.
class MidiLearnShellTest : public ShellTest {
protected:
	void Say(uint32 what)
	{
		BMessage message(what);
		Post(&message);
	}

	void Knob(int32 channel, int32 number, int32 value)
	{
		BMessage control(MSG_MIDI_CONTROL);
		control.AddInt32("channel", channel);
		control.AddInt32("number", number);
		control.AddInt32("value", value);
		Post(&control);
	}

	std::string Title()
	{
		std::string title;
		EXPECT_TRUE(testsupport::WithLock(app->mainWindow,
			[&] { title = app->mainWindow->Title(); }));
		return title;
	}

	// The options window's slider as the person drags it on track `track`.
	void DragOption(int16 track, const char* name, float position)
	{
		app->optionWindow->SetWhich(track);
		ASSERT_TRUE(testsupport::WithLock(app->optionWindow, [&] {
			BSlider* slider = dynamic_cast<BSlider*>(app->optionWindow->FindView(name));
			slider->SetPosition(position);
			slider->Invoke();
		}));
		ASSERT_TRUE(testsupport::RunOnLooper(app->optionWindow, [] {}));
		Settle();  // the touch it posted
	}

	float OptionPosition(const char* name)
	{
		float position = -1;
		EXPECT_TRUE(testsupport::WithLock(app->optionWindow, [&] {
			position = dynamic_cast<BSlider*>(app->optionWindow->FindView(name))->Position();
		}));
		return position;
	}
};

TEST_F(MidiLearnShellTest, LearnedKnobsMoveTheirControlsAndTheSlidersFollow)
{
	Start();
	Say(MSG_MIDI_LEARN);
	EXPECT_NE(Title().find(" [midi learn]"), std::string::npos) << Title();

	// Track 3's gain slider, then a knob: bound, and nothing moved by the binding knob.
	DragOption(2, "gainSlider", 0.8f);
	EXPECT_NE(Title().find(" [midi learn: track 3 gain]"), std::string::npos) << Title();
	Knob(0, 7, 5);
	EXPECT_FLOAT_EQ(app->song.tracks[2].trackGain, 0.8f);
	// The micropulse slider as the window reports a drag, then its knob.
	BMessage speed(MSG_PULSE_SPEED);
	speed.AddInt64("period", 8000);
	Post(&speed);
	Knob(1, 10, 0);
	// A mute, as the track view reports it, then a pad.
	app->ControlTouched(kMute5);
	Settle();
	Knob(9, 36, 0);
	Say(MSG_MIDI_LEARN);
	EXPECT_EQ(Title().find("[midi"), std::string::npos) << Title();

	// The gain takes the slider's own steps and the slider shows it.
	const int32 steps = app->song.history.UndoSteps();
	Knob(0, 7, 64);
	Knob(0, 7, 100);
	EXPECT_FLOAT_EQ(app->song.tracks[2].trackGain, 0.79f);  // 100/127 to the nearest 1 %
	EXPECT_FLOAT_EQ(OptionPosition("gainSlider"), 0.79f);
	// One turn of the knob is one step to undo, as one drag is.
	EXPECT_EQ(app->song.history.UndoSteps(), steps + 1);
	Say(MSG_UNDO);
	EXPECT_FLOAT_EQ(app->song.tracks[2].trackGain, 0.8f);

	// The micropulse slider at the nearest of its positions, the player at that period.
	Knob(1, 10, 64);
	float position = -1;
	ASSERT_TRUE(testsupport::WithLock(app->mainWindow,
		[&] { position = app->mainWindow->PulseSlider()->Position(); }));
	EXPECT_FLOAT_EQ(position, 454.0f / 900.0f);
	EXPECT_EQ(app->player->GetMPulseSpeed(), period_of_slider(position));
	// Its turn is one tempo step; the undo puts back the period the slider's message set.
	Knob(1, 10, 100);
	EXPECT_NE(app->player->GetMPulseSpeed(), period_of_slider(position));
	Say(MSG_UNDO);
	EXPECT_EQ(app->player->GetMPulseSpeed(), 8000);

	// A pad held mutes, released unmutes; a knob nobody bound, or a message out of range,
	// changes nothing.
	Knob(9, 36, 127);
	EXPECT_TRUE(app->song.tracks[4].muted.load());
	Knob(9, 36, 0);
	EXPECT_FALSE(app->song.tracks[4].muted.load());
	Knob(0, 8, 127);
	Knob(0, 7, 128);
	Knob(16, 7, 1);
	BMessage bare(MSG_MIDI_CONTROL);
	Post(&bare);
	EXPECT_FLOAT_EQ(app->song.tracks[2].trackGain, 0.8f);

	// While learning, a touch from anyone that names no control binds nothing.
	Say(MSG_MIDI_LEARN);
	BMessage bogus(MSG_MIDI_TOUCHED);
	bogus.AddInt32("kind", MidiControl::kTrackGain);
	bogus.AddInt32("index", 200);
	Post(&bogus);
	Knob(0, 9, 1);
	EXPECT_EQ(app->midiLearn.Bindings().size(), 3u);
	EXPECT_NE(Title().find(" [midi learn]"), std::string::npos) << Title();
	Say(MSG_MIDI_LEARN);

	// Forgetting the gain's binding leaves its knob without effect.
	Say(MSG_MIDI_LEARN);
	Say(MSG_MIDI_FORGET);
	EXPECT_NE(Title().find(" [midi forget]"), std::string::npos) << Title();
	DragOption(2, "gainSlider", 0.5f);
	Say(MSG_MIDI_LEARN);
	Knob(0, 7, 127);
	EXPECT_FLOAT_EQ(app->song.tracks[2].trackGain, 0.5f);

	// The two left are kept in the settings for the next run.
	CloseAndQuit();
	BRect main, option;
	std::vector<MidiBinding> read;
	testing::internal::CaptureStdout();
	ReadSettings(main, option, &read);
	testing::internal::GetCapturedStdout();
	EXPECT_EQ(read, (std::vector<MidiBinding>{{1, 10, kPulse}, {9, 36, kMute5}}));
}

TEST_F(MidiLearnShellTest, APadLearnedOnASceneChoosesThatScene)
{
	Start();
	Say(MSG_NEW_SCENE);
	Say(MSG_NEW_SCENE);
	auto choose = [&](int32 index) {
		BMessage scene(MSG_SCENE);
		scene.AddInt32("index", index);
		Post(&scene);
	};
	// Learning: scene 1 chosen, then a pad.
	Say(MSG_MIDI_LEARN);
	choose(0);
	EXPECT_NE(Title().find(" [midi learn: scene 1]"), std::string::npos) << Title();
	Knob(0, 20, 0);
	Say(MSG_MIDI_LEARN);
	choose(2);
	EXPECT_NE(Title().find(" [scene 3/3]"), std::string::npos) << Title();

	// A press chooses the scene, a release nothing; a pad on a scene the session no longer has
	// is no command.
	Knob(0, 20, 127);
	Settle();
	EXPECT_NE(Title().find(" [scene 1/3]"), std::string::npos) << Title();
	choose(1);
	Knob(0, 20, 0);
	Settle();
	EXPECT_NE(Title().find(" [scene 2/3]"), std::string::npos) << Title();
	CloseAndQuit();
}

TEST_F(MidiLearnShellTest, ASongPositionWhileStoppedPlacesThePlayheadsForTheContinue)
{
	Start();
	Track& t0 = app->song.tracks[0];
	Track& t1 = app->song.tracks[1];
	t1.speed = 0.25f;
	ASSERT_TRUE(testsupport::WithLock(app->mainWindow, [&] { t0.loop.Set(100, 131); }));
	const int32 perBeat = app->player->PulsesPerBeat();
	// Pointers past the loop's end wrap as playing there would have; a bad one changes nothing.
	for (int32 sixteenths : {0, 3, 17, 400}) {
		BMessage position(MSG_MIDI_POSITION);
		position.AddInt32("sixteenths", sixteenths);
		Post(&position);
		const int64 pulses = std::llround(sixteenths * perBeat / 4.0);
		EXPECT_FLOAT_EQ(t0.position, playhead_after_pulses(t0.loop.Get(), t0.speed, false,
			pulses)) << sixteenths;
		EXPECT_FLOAT_EQ(t1.position, playhead_after_pulses(t1.loop.Get(), t1.speed, false,
			pulses)) << sixteenths;
	}
	const float before = t0.position;
	for (int32 bad : {-1, 0x4000}) {
		BMessage position(MSG_MIDI_POSITION);
		position.AddInt32("sixteenths", bad);
		Post(&position);
	}
	BMessage bare(MSG_MIDI_POSITION);
	Post(&bare);
	EXPECT_FLOAT_EQ(t0.position, before);
	CloseAndQuit();
}

TEST_F(MidiLearnShellTest, BindingsFromTheSettingsWorkFromTheStartAndAreListedInHelp)
{
	BRect main(50, 100, 802, 550);
	BRect option(5, 100, 205, 300);
	WriteSettings(main, option, {{0, 7, kGain3}});
	Start();
	Knob(0, 7, 0);
	EXPECT_FLOAT_EQ(app->song.tracks[2].trackGain, 0.0f);
	Say(MSG_HELP);
	std::vector<HelpView::Line> lines;
	ASSERT_TRUE(testsupport::WaitFor([&] { return app->helpWindow != nullptr; }));
	ASSERT_TRUE(testsupport::WithLock(app->helpWindow,
		[&] { lines = app->helpWindow->View()->Lines(); }));
	ASSERT_FALSE(lines.empty());
	EXPECT_EQ(lines.back().what, "CC 7 on channel 1");
	EXPECT_EQ(lines.back().does, "track 3 gain");
	CloseAndQuit();
}

}  // namespace
}  // namespace shelltest
