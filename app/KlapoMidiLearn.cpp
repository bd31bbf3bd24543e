// MIDI learn in the application: the keys, the controls the person moves, the knobs that come
// in through the MIDI input and what they move.
#include "Klapo.h"

#include <cmath>
#include <cstdio>
#include <utility>

#include <Message.h>

#include "HelpWindow.h"
#include "KlapoDataView.h"
#include "KlapoMessages.h"
#include "KlapoPlayer.h"
#include "KlapoWindow.h"
#include "OptionWindow.h"
#include "PatternEdits.h"
#include "PlayerMidiIn.h"
#include "PulsePeriod.h"
#include "QEXSlider.h"
#include "Track.h"

namespace {

// Steps of the options window's sliders (their range is 0 to 100).
constexpr double kOptionSteps = 100;

// The fields of a message from anyone: a value out of range is no value.
bool FindByte(const BMessage* message, const char* name, int32 limit, uint8* value)
{
	int32 found;
	if (message->FindInt32(name, &found) != B_OK || found < 0 || found > limit)
		return false;
	*value = (uint8)found;
	return true;
}

}  // namespace

void Klapo::ControlTouched(const MidiControl& control)
{
	if (!learning.load())
		return;
	BMessage touched(MSG_MIDI_TOUCHED);
	touched.AddInt32("kind", control.kind);
	touched.AddInt32("index", control.index);
	PostMessage(&touched);
}

void Klapo::MidiLearnMessage(BMessage* message)
{
	switch (message->what) {
		case MSG_MIDI_LEARN:
			midiLearn.ToggleLearn();
			MidiLearnChanged();
			break;
		case MSG_MIDI_FORGET:
			midiLearn.ToggleForget();
			MidiLearnChanged();
			break;
		case MSG_MIDI_TOUCHED:
		{
			uint8 kind, index;
			if (!FindByte(message, "kind", MidiControl::kKindCount - 1, &kind)
				|| !FindByte(message, "index", 255, &index))
				break;
			const MidiControl control{(MidiControl::Kind)kind, index};
			// A control no knob could be bound to is no control moved.
			if (!IsUsableBinding(MidiBinding{0, 0, control}))
				break;
			const bool forgetting = midiLearn.CurrentMode() == MidiLearn::Mode::kForget;
			if (midiLearn.Touched(control))
				printf("midi learn: %s unbound\n", DescribeControl(control).c_str());
			else if (forgetting)
				printf("midi learn: %s was not bound\n", DescribeControl(control).c_str());
			fflush(stdout);
			MidiLearnChanged();
			break;
		}
		case MSG_MIDI_CONTROL:
		{
			uint8 channel, number, value;
			if (!FindByte(message, "channel", 15, &channel)
				|| !FindByte(message, "number", 127, &number)
				|| !FindByte(message, "value", 127, &value))
				break;
			bool bound = false;
			const std::optional<MidiControl> control = midiLearn.Received(channel, number,
				&bound);
			if (bound) {
				const MidiBinding& made = midiLearn.Bindings().back();
				printf("midi learn: %s moves %s\n", DescribeKnob(channel, number).c_str(),
					DescribeControl(made.control).c_str());
				fflush(stdout);
				MidiLearnChanged();
			} else if (control.has_value()) {
				MoveBoundControl(*control, value);
			}
			break;
		}
		default:
			break;
	}
}

void Klapo::MoveBoundControl(const MidiControl& control, int32 value)
{
	const double fraction = value / 127.0;
	if (control.kind == MidiControl::kPulse) {
		// The slider takes the nearest of its own positions, and the period is that
		// position's, as if the slider had been dragged there.
		if (player == nullptr || !LockMainWindow())
			return;
		QEXSlider* slider = mainWindow->PulseSlider();
		slider->SetPosition((float)fraction);
		const int64 period = period_of_slider(slider->Position());
		mainWindow->Unlock();
		// One knob's run of turns is one step to undo, as a drag of the slider is.
		SetPeriodByHand(period, (uint64)MSG_MIDI_CONTROL << 16 | (uint64)control.kind << 8);
		return;
	}
	if (control.kind == MidiControl::kScene) {
		// A press (64 and more) chooses the scene as its key does: on the bar while playing.
		// A scene the session does not have is no command.
		if (value < 64 || player == nullptr || control.index >= song.SceneCount())
			return;
		BMessage choose(MSG_SCENE);
		choose.AddInt32("index", control.index);
		PostMessage(&choose);
		return;
	}
	if (control.index >= kTrackCount)
		return;
	const int32 track = control.index;
	Track& t = song.tracks[track];
	// One knob's run of changes to one track is one step to undo, as a slider's drag is.
	const uint64 mergeKey = (uint64)MSG_MIDI_CONTROL << 16 | (uint64)control.kind << 8
		| (uint64)track;
	if (control.kind == MidiControl::kMute) {
		// Pressed (64 and more) mutes, released unmutes: a momentary pad mutes while held,
		// a latching one each second press.
		const bool mute = value >= 64;
		// The main window's lock keeps the mute cell's own clicks out meanwhile; the window
		// draws the cell on its own thread.
		if ((t.muted.load() != 0) == mute || !LockMainWindow())
			return;
		song.history.Begin(&midiEdit, 1u << track, mergeKey);
		pattern_edit::ToggleMute(t);
		song.history.Commit(&midiEdit);
		mainWindow->Unlock();
		BMessage redraw(MSG_REDRAW_TRACKS);
		redraw.AddInt32("controls", (int32)(1u << track));
		mainWindowMessenger.SendMessage(&redraw);
		return;
	}
	// The options sliders' own steps: a knob sets no value the slider could not show. The
	// gain and the others are read at each hit, so a jump never cuts into a sounding one.
	const float position = (float)(std::lround(fraction * kOptionSteps) / kOptionSteps);
	song.history.Begin(&midiEdit, 1u << track, mergeKey);
	switch (control.kind) {
		case MidiControl::kLumpiness:
			t.lumpiness = (int16)((double)position * 100.0);
			break;
		case MidiControl::kFreqRange:
			t.freqRange = (float)((double)position * kLargestFreqRange);
			break;
		case MidiControl::kGliss:
			t.glissTime = (float)((double)position * 1000000.0);
			break;
		case MidiControl::kTrackSpeed:
			t.speed = position;
			break;
		case MidiControl::kTrackGain:
			t.trackGain = position;
			break;
		default:
			break;
	}
	song.history.Commit(&midiEdit);
	// The sliders follow when they show that track.
	if (optionWindow != nullptr && optionWindowMessenger.IsValid()
		&& optionWindow->Which() == track)
		optionWindow->SetWhich((int16)track);
}

void Klapo::MidiLearnChanged()
{
	learning.store(midiLearn.CurrentMode() != MidiLearn::Mode::kOff);
	if (LockMainWindow()) {
		mainWindow->SetTitleMode(midiLearn.TitleText().c_str());
		mainWindow->Unlock();
	}
	if (midiIn != nullptr) {
		for (int32 channel = 0; channel < 16; channel++) {
			for (int32 number = 0; number < 128; number++)
				midiIn->SetWantedControl((uint8)channel, (uint8)number,
					midiLearn.Wants((uint8)channel, (uint8)number));
		}
	}
	if (savedBindings != midiLearn.Bindings()) {
		{
			std::lock_guard<std::mutex> guard(fFramesLock);
			savedBindings = midiLearn.Bindings();
		}
		ShowBindingsInHelp();
	}
}

void Klapo::ShowBindingsInHelp()
{
	if (helpWindow == nullptr || !helpWindowMessenger.LockTarget())
		return;
	std::vector<std::pair<std::string, std::string>> rows;
	for (const MidiBinding& binding : midiLearn.Bindings()) {
		rows.emplace_back(DescribeKnob(binding.channel, binding.number),
			DescribeControl(binding.control));
	}
	helpWindow->View()->SetBindings(rows);
	helpWindow->Unlock();
}
