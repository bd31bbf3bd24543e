#include "OptionWindow.h"

#include <Application.h>
#include <AppDefs.h>
#include <Font.h>
#include <LockRank.h>
#include <Message.h>

#include "KlapoHost.h"
#include "KlapoMessages.h"
#include "OptionView.h"
#include "QEXFloatSlider.h"
#include "SliderStyle.h"
#include "Song.h"
#include "Track.h"
#include "WindowKeys.h"

namespace {

struct SliderRow {
	const char* name;
	const char* label;
	uint32 code;
	float initialPosition;
};

// Top to bottom. The initial positions match the track defaults.
const SliderRow kRows[5] = {
	{"lumpinessSlider", "event lumpiness: 0.0 - 1.0", MSG_LUMPINESS, 0.5f},
	{"freqRangeSlider", "freq. offset range: +-0Hz-5000Hz", MSG_FREQ_RANGE, 0.1f},
	{"glissSlider", "gliss time: 0.0 - 1.0 second", MSG_GLISS, 0.0f},
	{"speedSlider", "track speed: 0% - 100%", MSG_TRACK_SPEED, 0.5f},
	{"gainSlider", "track gain: 0.0 - 1.0", MSG_TRACK_GAIN, 1.0f},
};

const rgb_color kBlack = {0, 0, 0, 0};
const rgb_color kGrey = {200, 200, 200, 0};

bool IsTrackIndex(int32 which)
{
	return which >= 0 && which < kTrackCount;
}

// The control MIDI learn knows a slider's message as.
MidiControl::Kind KindOfSlider(uint32 code)
{
	switch (code) {
		case MSG_LUMPINESS: return MidiControl::kLumpiness;
		case MSG_FREQ_RANGE: return MidiControl::kFreqRange;
		case MSG_GLISS: return MidiControl::kGliss;
		case MSG_TRACK_SPEED: return MidiControl::kTrackSpeed;
		default: return MidiControl::kTrackGain;
	}
}

}  // namespace

OptionWindow::OptionWindow(BRect frame, Song& song, KlapoHost& host)
	: BWindow(frame, "Klapo", B_TITLED_WINDOW,
		B_NOT_RESIZABLE | B_NOT_ZOOMABLE | B_WILL_ACCEPT_FIRST_CLICK | B_ASYNCHRONOUS_CONTROLS,
		B_CURRENT_WORKSPACE),
	  song(song),
	  host(host),
	  optionView(nullptr),
	  lumpinessSlider(nullptr),
	  freqRangeSlider(nullptr),
	  speedSlider(nullptr),
	  gainSlider(nullptr),
	  glissSlider(nullptr),
	  which(0)
{
	SetLockRank(kLockRankOptionWindow, "options window");
	windowBounds = Bounds();

	optionView = new OptionView(Bounds(), "OptionView");
	BFont font;
	optionView->GetFont(&font);
	font.SetFamilyAndStyle("VAGRounded BT", "Regular");
	font.SetSize(10);
	optionView->SetFont(&font, B_FONT_ALL);
	AddChild(optionView);
	optionView->SetViewColor(kBlack);
	optionView->SetHighColor(kGrey);
	optionView->SetLowColor(kBlack);

	float width = windowBounds.right - windowBounds.left;
	float height = windowBounds.bottom - windowBounds.top;
	float margin = (float)(width * 0.1);
	float pitch = (float)(height / 5.0);
	QEXFloatSlider** sliders[5] = {
		&lumpinessSlider, &freqRangeSlider, &glissSlider, &speedSlider, &gainSlider};
	for (int32 r = 0; r < 5; r++) {
		sliderRects[r] = BRect(margin, r * pitch, width, r * pitch + slider_style::kHeight);
		QEXFloatSlider* slider = new QEXFloatSlider(sliderRects[r], kRows[r].name,
			kRows[r].label, new BMessage(kRows[r].code), 0, 100);
		slider->SetModificationMessage(new BMessage(kRows[r].code));
		slider->SetPosition(kRows[r].initialPosition);
		optionView->AddChild(slider);
		*sliders[r] = slider;
	}
	AddHistoryShortcuts(this);
	AddMidiLearnShortcuts(this);
}

OptionWindow::~OptionWindow() = default;

void OptionWindow::MessageReceived(BMessage* message)
{
	int16 track = which.load();
	const bool slider = message->what == MSG_LUMPINESS || message->what == MSG_FREQ_RANGE
		|| message->what == MSG_GLISS || message->what == MSG_TRACK_SPEED
		|| message->what == MSG_TRACK_GAIN;
	if (IsTrackIndex(track) && slider) {
		// One step per slider and track until a press, a key to another view, another edit or
		// the window losing the activation ends the run.
		song.history.Begin(&undoEdit, 1u << track, (uint64)message->what << 8 | (uint64)track);
		Track& t = song.tracks[track];
		host.ControlTouched(MidiControl{KindOfSlider(message->what), (uint8)track});
		switch (message->what) {
			case MSG_LUMPINESS:
				t.lumpiness = (int16)((double)lumpinessSlider->Position() * 100.0);
				break;
			case MSG_FREQ_RANGE:
				t.freqRange = (float)((double)freqRangeSlider->Position() * kLargestFreqRange);
				break;
			case MSG_GLISS:
				t.glissTime = (float)((double)glissSlider->Position() * 1000000.0);
				break;
			case MSG_TRACK_SPEED:
				t.speed = speedSlider->Position();
				break;
			case MSG_TRACK_GAIN:
				t.trackGain = gainSlider->Position();
				break;
		}
		song.history.Commit(&undoEdit);
	}
	BWindow::MessageReceived(message);
}

bool OptionWindow::QuitRequested()
{
	host.StoreWindowRect(RECT_OPTION_WINDOW, Frame());
	if (!IsHidden())
		Hide();
	return false;
}

void OptionWindow::WindowActivated(bool active)
{
	if (active)
		which = host.GetActiveSound();
	else
		song.history.EndMerge();  // a click in another window ends a run of slider keys
	optionView->SetWhich(which.load());
}

void OptionWindow::DispatchMessage(BMessage* message, BHandler* target)
{
	if (IsHelpKey(message)) {
		host.PostCommand(MSG_HELP);
		return;
	}
	// A press starts a step of its own (one drag, one step); keys on the slider that took the
	// last key join one step, as a stroke does, until another control or a click comes.
	if (message->what == B_MOUSE_DOWN
		|| (message->what == B_KEY_DOWN && target != lastKeyTarget))
		song.history.EndMerge();
	if (message->what == B_MOUSE_DOWN)
		lastKeyTarget = nullptr;
	else if (message->what == B_KEY_DOWN)
		lastKeyTarget = target;
	BWindow::DispatchMessage(message, target);
}

void OptionWindow::SetWhich(int16 newWhich)
{
	if (!IsTrackIndex(newWhich))
		return;
	if (!Lock())
		return;
	which = newWhich;
	optionView->SetWhich(newWhich);
	Track& t = song.tracks[newWhich];
	lumpinessSlider->SetPosition((float)(t.lumpiness.load() / 100.0));
	freqRangeSlider->SetPosition((float)(t.freqRange.load() / kLargestFreqRange));
	speedSlider->SetPosition(t.speed.load());
	gainSlider->SetPosition(t.trackGain.load());
	glissSlider->SetPosition((float)(t.glissTime.load() / 1000000.0));
	Unlock();
}

void OptionWindow::Reopen()
{
	if (!Lock())
		return;
	if (IsHidden())
		Show();
	Unlock();
}
