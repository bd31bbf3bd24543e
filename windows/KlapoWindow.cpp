#include "KlapoWindow.h"

#include <AppDefs.h>
#include <Application.h>
#include <Font.h>
#include <LockRank.h>
#include <Message.h>
#include <Picture.h>
#include <PictureButton.h>
#include <View.h>

#include <OS.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "ButtonPictures.h"
#include "KlapoDataView.h"
#include "KlapoHost.h"
#include "KlapoMessages.h"
#include "KlapoView.h"
#include "PulsePeriod.h"
#include "QEXSlider.h"
#include "SliderStyle.h"
#include "Song.h"
#include "SongKeys.h"
#include "TempoEntry.h"
#include "WindowKeys.h"

namespace {

const rgb_color kBlack = {0, 0, 0, 0};
const BRect kButtonTile(0, 0, 40, 30);

// Shows the options window again once it has been closed.
constexpr char kReopenOptionsKey = 'o';

constexpr char kTitle[] = "KlapoKlapoKlapo";

// The tempo keys: a typed tempo, a tap, and steps of 0.1 BPM and of 1 BPM.
constexpr char kTypeTempoKey = 't';
constexpr char kTapTempoKey = 'b';
constexpr char kSlowerKey = '-';
constexpr char kFasterKey = '=';
constexpr char kMuchSlowerKey = '<';
constexpr char kMuchFasterKey = '>';
// Whole-step loops on / off for the session; the title says when they are on.
constexpr char kWholeStepsKey = 'w';
constexpr char kWholeStepsMark[] = " [whole steps]";
// Right of the sync button, in the strip's black margin; hidden until the key opens it.
const BRect kTempoEntryFrame(610, 14, 745, 36);

bool IsTrackIndex(int64 which)
{
	return which >= 0 && which < kTrackCount;
}

// Posted by ShowActiveTrack from another thread: int16 "previous" and "which".
constexpr uint32 kMsgDrawActive = four_char_code("shac");

}  // namespace

KlapoWindow::KlapoWindow(BRect frame, Song& song, KlapoHost& host)
	: BWindow(frame, kTitle, B_TITLED_WINDOW,
		B_NOT_RESIZABLE | B_NOT_ZOOMABLE | B_ASYNCHRONOUS_CONTROLS, B_CURRENT_WORKSPACE),
	  dataViews{},
	  klapoView(nullptr),
	  controlView(nullptr),
	  host(host),
	  zoomed{},
	  playButton(nullptr),
	  syncButton(nullptr),
	  microPulseSlider(nullptr),
	  tempoEntry(nullptr),
	  windowWidth(0),
	  windowHeight(0),
	  playedSong(&song)
{
	SetLockRank(kLockRankMainWindow, "main window");
	Lock();

	klapoView = new KlapoView(Bounds(), "theKlapoView");
	klapoView->SetViewColor(B_TRANSPARENT_COLOR);
	AddChild(klapoView);

	windowWidth = Bounds().right - Bounds().left;
	for (int32 i = 0; i < kTrackCount; i++) {
		zoomed[i] = false;
		BRect row = i == 0 ? Bounds() : dataRects[i - 1];
		row.top = i == 0 ? 0 : dataRects[i - 1].bottom;
		row.bottom = row.top + (zoomed[i] ? kZoomedRowHeight : kRowHeight);
		dataRects[i] = row;

		dataViews[i] = new KlapoDataView(row, "dataView", i, song, host);
		windowHeight += row.bottom - row.top;
		dataViews[i]->SetViewColor(kBlack);
		dataViews[i]->SetLowColor(kBlack);
		klapoView->AddChild(dataViews[i]);
		SetFileName(i, "empty");
	}

	controlRect = dataRects[kTrackCount - 1];
	controlRect.top = dataRects[kTrackCount - 1].bottom;
	controlRect.bottom = controlRect.top + kControlHeight;
	// Resizing mode 2: keeps its place and size when the window grows; it is moved explicitly.
	controlView = new BView(controlRect, "controlView", 2, B_WILL_DRAW);
	controlView->SetViewColor(kBlack);
	klapoView->AddChild(controlView);
	windowHeight += kControlHeight;

	BView* scratch = new BView(kButtonTile, "temp", B_FOLLOW_NONE, B_WILL_DRAW);
	AddChild(scratch);
	BFont font;
	scratch->GetFont(&font);
	font.SetFamilyAndStyle("VAGRounded BT", "Regular");
	font.SetSize(10);
	scratch->SetFont(&font, B_FONT_ALL);
	ButtonPictures pictures = RecordButtonPictures(scratch);
	RemoveChild(scratch);
	delete scratch;

	playButton = new BPictureButton(kButtonTile.OffsetByCopy(200, 15), "playButton",
		pictures.play, pictures.stop, new BMessage(MSG_PLAY), B_TWO_STATE_BUTTON,
		B_FOLLOW_LEFT | B_FOLLOW_TOP, B_WILL_DRAW | B_NAVIGABLE);
	controlView->AddChild(playButton);

	syncButton = new BPictureButton(kButtonTile.OffsetByCopy(560, 15), "syncButton",
		pictures.syncOff, pictures.syncOn, new BMessage(MSG_SYNC), B_ONE_STATE_BUTTON,
		B_FOLLOW_LEFT | B_FOLLOW_TOP, B_WILL_DRAW | B_NAVIGABLE);
	controlView->AddChild(syncButton);

	// The buttons keep copies of their faces.
	delete pictures.play;
	delete pictures.stop;
	delete pictures.syncOff;
	delete pictures.syncOn;

	microPulseSlider = new QEXSlider(BRect(0, 0, 300, slider_style::kHeight).OffsetByCopy(250, 10),
		"microPulseSlider", "micropulse speed: ", new BMessage(MSG_PULSE_SPEED), 100, 1000);
	microPulseSlider->SetModificationMessage(new BMessage(MSG_PULSE_SPEED));
	microPulseSlider->SetPosition(0.5);
	controlView->AddChild(microPulseSlider);

	tempoEntry = new TempoEntry(kTempoEntryFrame,
		[this](double tempo, std::string* error) { return SetTempo(tempo, error); });
	controlView->AddChild(tempoEntry);

	dataViews[0]->MakeFocus(true);

	ResizeTo(windowWidth, windowHeight);
	windowBounds = Bounds();

	AddShortcut('c', B_SHIFT_KEY, new BMessage(MSG_SHIFT_COPY));
	AddShortcut('v', B_SHIFT_KEY, new BMessage(MSG_SHIFT_PASTE));
	AddHistoryShortcuts(this);
	AddMidiLearnShortcuts(this);
	AddShortcut('s', 0, new BMessage(MSG_SAVE_SESSION));
	AddShortcut('s', B_SHIFT_KEY, new BMessage(MSG_SAVE_SESSION_AS));
	AddShortcut('s', B_OPTION_KEY, new BMessage(MSG_SAVE_WITH_SOUNDS));
	AddShortcut('o', 0, new BMessage(MSG_OPEN_SESSION));
	AddShortcut('n', 0, new BMessage(MSG_NEW_SESSION));
	AddShortcut('e', 0, new BMessage(MSG_RENDER));
	BMessage* withStems = new BMessage(MSG_RENDER);
	withStems->AddBool("stems", true);
	AddShortcut('e', B_OPTION_KEY, withStems);

	Unlock();
}

KlapoWindow::~KlapoWindow() = default;

void KlapoWindow::MessageReceived(BMessage* message)
{
	switch (message->what) {
		case MSG_PLAY:
		case MSG_STOP:
		case MSG_SYNC:
		case MSG_LOAD:
		case MSG_SAVE_SESSION:
		case MSG_SAVE_SESSION_AS:
		case MSG_SAVE_WITH_SOUNDS:
		case MSG_OPEN_SESSION:
		case MSG_NEW_SESSION:
		case MSG_RENDER:
			host.PostCommand(message);
			break;

		case MSG_PULSE_SPEED: {
			// The slider is read here, on its own window's thread; the player gets the value.
			// Every message of one drag carries the same press, so the drag is one undo step.
			BMessage speed(MSG_PULSE_SPEED);
			speed.AddInt64("period", period_of_slider(microPulseSlider->Position()));
			speed.AddInt32("drag", presses);
			host.PostCommand(&speed);
			break;
		}

		case MSG_FILE_LOADED: {
			int64 which = 0;
			message->FindInt64("which", &which);
			const char* name = nullptr;
			if (message->FindString("name", &name) == B_OK)
				SetFileName(which, name);
			break;
		}

		case MSG_CHANGE_ZOOM: {
			int16 which = 0;
			message->FindInt16("which", &which);
			ChangeZoom(which);
			break;
		}

		case MSG_DRAW_CURSORS:
			DrawCursors(message);
			break;

		case MSG_REDRAW_TRACKS:
			RedrawTracks((uint32)message->GetInt32("tracks", 0),
				(uint32)message->GetInt32("controls", 0));
			break;

		case MSG_DRAW_RANGE:
			DrawRange(message);
			break;

		case MSG_MIDI_MUTE: {
			// As the mute cell does, but no step of the history: a live mute from a pad.
			const int32 track = message->GetInt32("track", -1);
			if (IsTrackIndex(track))
				dataViews[track]->ToggleMute();
			break;
		}

		case kMsgDrawActive: {
			int16 previous = -1;
			int16 which = -1;
			message->FindInt16("previous", &previous);
			message->FindInt16("which", &which);
			DrawActiveTrack(previous, which);
			break;
		}

		case MSG_SHIFT_COPY:
		case MSG_SHIFT_PASTE: {
			int16 active = host.GetActiveSound();
			if (IsTrackIndex(active))
				PostMessage(message, dataViews[active]);
			break;
		}
	}
	BWindow::MessageReceived(message);
}

bool KlapoWindow::QuitRequested()
{
	host.StoreWindowRect(RECT_MAIN_WINDOW, Frame());
	// A named session with changes is asked about first; the application quits afterwards.
	if (!host.MayCloseMainWindow())
		return false;
	host.PostCommand(B_QUIT_REQUESTED);
	return true;
}

void KlapoWindow::DispatchMessage(BMessage* message, BHandler* target)
{
	if (IsHelpKey(message)) {
		host.PostCommand(MSG_HELP);
		return;
	}
	if (message->what == B_MOUSE_DOWN || message->what == B_KEY_DOWN)
		presses++;
	if (message->what == B_KEY_DOWN) {
		const char* bytes = nullptr;
		int32 held = 0;
		message->FindInt32("modifiers", &held);
		if (message->FindString("bytes", &bytes) == B_OK && bytes != nullptr) {
			// While the tempo field is open it has every key.
			if (!tempoEntry->IsOpen() && HandleTempoKey(bytes, held))
				return;
			// Not in the background view, where only the space bar does anything.
			BMessage scene;
			if (!tempoEntry->IsOpen() && CurrentFocus() != klapoView
				&& SceneKeyOf(message, &scene)) {
				be_app->PostMessage(&scene);
				return;
			}
			const SongCommand songCommand = song_key_command(bytes, held);
			if (!tempoEntry->IsOpen() && CurrentFocus() != klapoView
				&& songCommand != SONG_NONE) {
				BMessage command(MSG_SONG);
				command.AddInt32("command", songCommand);
				host.PostCommand(&command);
				return;
			}
			if (!tempoEntry->IsOpen() && bytes[0] == kWholeStepsKey && bytes[1] == '\0'
				&& (held & (B_COMMAND_KEY | B_CONTROL_KEY | B_OPTION_KEY)) == 0) {
				playedSong->wholeSteps = !playedSong->wholeSteps;
				ApplyTitle();
				return;
			}
			if (bytes[0] == kReopenOptionsKey && (held & B_COMMAND_KEY) == 0
				&& !tempoEntry->IsOpen())
				host.ReopenOptionWindow();
		}
	}
	BWindow::DispatchMessage(message, target);
}

void KlapoWindow::SetFileName(int64 which, const char* name)
{
	if (!IsTrackIndex(which) || name == nullptr)
		return;
	char text[B_FILE_NAME_LENGTH];
	strncpy(text, name, sizeof(text) - 1);
	text[sizeof(text) - 1] = '\0';
	if (!Lock())
		return;
	dataViews[which]->SetName(text);
	Unlock();
}

void KlapoWindow::SetPlayButtonLabel(bool playing)
{
	if (!Lock())
		return;
	playButton->SetValue(playing ? 1 : 0);
	// Called from other threads: put the new face on screen now.
	Flush();
	Unlock();
}

bool KlapoWindow::DrawsHere() const
{
	const thread_id thread = Thread();
	return thread < 0 || thread == find_thread(nullptr);
}

void KlapoWindow::DrawCursors(BMessage* message)
{
	for (int32 t = 0; t < kTrackCount; t++) {
		int16 x = 0;
		if (message->FindInt16("x", t, &x) == B_OK)
			dataViews[t]->DrawCursor(x);
	}
	// Cursors move 20 times a second: on screen now, not at the next deferred present.
	Flush();
}

void KlapoWindow::RedrawTracks(uint32 tracks, uint32 controls)
{
	for (int32 t = 0; t < kTrackCount; t++) {
		if ((tracks & (1u << t)) != 0) {
			// The loop handles follow the loop points. Drawn at once, as the view's own edits
			// draw, so the pixels are those the edits left.
			dataViews[t]->UpdateRects();
			dataViews[t]->Draw(dataViews[t]->Bounds());
		} else if ((controls & (1u << t)) != 0) {
			dataViews[t]->DrawControls();
		}
	}
	Flush();
}

void KlapoWindow::DrawRange(BMessage* message)
{
	int16 which;
	int16 left;
	int16 right;
	if (message->FindInt16("which", &which) != B_OK || !IsTrackIndex(which))
		return;
	if (message->FindInt16("left", &left) != B_OK || message->FindInt16("right", &right) != B_OK)
		return;
	if (left < 0 || left >= kStepCapacity || right < 0 || right >= kStepCapacity)
		return;
	dataViews[which]->Draw(message);
	Flush();
}

void KlapoWindow::ShowActiveTrack(int16 previous, int16 which)
{
	if (!IsTrackIndex(which))
		return;
	// Keys go to the track shown as active, also when a session or undo made it so.
	dataViews[which]->MakeFocus(true);
	if (DrawsHere()) {
		DrawActiveTrack(previous, which);
		return;
	}
	BMessage draw(kMsgDrawActive);
	draw.AddInt16("previous", previous);
	draw.AddInt16("which", which);
	PostMessage(&draw);
}

void KlapoWindow::DrawActiveTrack(int16 previous, int16 which)
{
	if (!IsTrackIndex(which))
		return;
	// The old track no longer shows itself as active, the new one does.
	if (IsTrackIndex(previous) && previous != which)
		dataViews[previous]->DrawControls();
	dataViews[which]->DrawControls();
}

void KlapoWindow::ChangeZoom(int16 which)
{
	if (!IsTrackIndex(which))
		return;
	zoomed[which] = !zoomed[which];

	windowHeight = 0;
	for (int32 i = 0; i < kTrackCount; i++) {
		BRect row = windowBounds;
		row.top = i == 0 ? windowBounds.top : dataRects[i - 1].bottom;
		row.bottom = row.top + (zoomed[i] ? kZoomedRowHeight : kRowHeight);
		dataRects[i] = row;
		windowHeight += row.bottom - row.top;
		dataViews[i]->ResizeTo(row.right - row.left, row.bottom - row.top);
		dataViews[i]->MoveTo(row.left, row.top);
	}
	dataViews[which]->ChangeZoom(zoomed[which]);
	dataViews[which]->Invalidate();

	float stripHeight = controlView->Bounds().Height();
	controlRect.top = dataRects[kTrackCount - 1].bottom;
	controlRect.bottom = controlRect.top + stripHeight;
	controlView->MoveTo(controlRect.left, controlRect.top);
	windowHeight += stripHeight;

	ResizeTo(windowWidth, windowHeight);
	// On another thread (a session opened) the resize's update is drawn by the window's own.
	if (DrawsHere()) {
		UpdateIfNeeded();
		Sync();
	}
}

bool KlapoWindow::IsZoomed(int16 which) const
{
	return IsTrackIndex(which) && zoomed[which];
}

void KlapoWindow::SetSessionTitle(const char* name, bool changed)
{
	if (!Lock())
		return;
	titleName = name != nullptr ? name : "";
	titleChanged = changed;
	ApplyTitle();
	Unlock();
}

void KlapoWindow::SetTitleSuffix(const char* suffix)
{
	if (!Lock())
		return;
	titleSuffix = suffix != nullptr ? suffix : "";
	ApplyTitle();
	Unlock();
}

void KlapoWindow::SetTitleNotice(const char* notice)
{
	if (!Lock())
		return;
	titleNotice = notice != nullptr ? notice : "";
	ApplyTitle();
	Unlock();
}

void KlapoWindow::SetTitleMode(const char* mode)
{
	if (!Lock())
		return;
	titleMode = mode != nullptr ? mode : "";
	ApplyTitle();
	Unlock();
}

void KlapoWindow::SetTitleScene(const char* scene)
{
	if (!Lock())
		return;
	titleScene = scene != nullptr ? scene : "";
	ApplyTitle();
	Unlock();
}

void KlapoWindow::SetTitleSong(const char* song)
{
	if (!Lock())
		return;
	titleSong = song != nullptr ? song : "";
	ApplyTitle();
	Unlock();
}

void KlapoWindow::SetTitleStatus(const char* status)
{
	if (!Lock())
		return;
	titleStatus = status != nullptr ? status : "";
	ApplyTitle();
	Unlock();
}

// Window locked.
void KlapoWindow::ApplyTitle()
{
	std::string title = kTitle;
	if (!titleName.empty()) {
		title += ": " + titleName;
		if (titleChanged)
			title += " *";
	}
	title += titleMode + titleSuffix + titleNotice + titleScene + titleSong;
	if (playedSong->wholeSteps)
		title += kWholeStepsMark;
	title += titleStatus;
	SetTitle(title.c_str());
}

void KlapoWindow::ShowPulsePosition(float position)
{
	if (!Lock())
		return;
	microPulseSlider->SetPosition(position);
	Unlock();
}

void KlapoWindow::ShowTracksAgain(const bool (&zoom)[kTrackCount], float pulsePosition)
{
	if (!Lock())
		return;
	for (int16 i = 0; i < kTrackCount; i++) {
		if (zoomed[i] != zoom[i])
			ChangeZoom(i);
	}
	microPulseSlider->SetPosition(pulsePosition);
	for (KlapoDataView* view : dataViews) {
		view->UpdateRects();
		view->Invalidate();
	}
	Unlock();
}

bool KlapoWindow::HandleTempoKey(const char* bytes, int32 held)
{
	if ((held & (B_COMMAND_KEY | B_CONTROL_KEY | B_OPTION_KEY)) != 0 || bytes[0] == '\0'
		|| bytes[1] != '\0')
		return false;
	switch (bytes[0]) {
		case kTypeTempoKey:
			tempoEntry->Open(CurrentFocus());
			return true;
		case kTapTempoKey:
			TapTempoAt(system_time());
			return true;
		case kSlowerKey:
			StepTempo(-0.1);
			return true;
		case kFasterKey:
			StepTempo(0.1);
			return true;
		case kMuchSlowerKey:
			StepTempo(-1);
			return true;
		case kMuchFasterKey:
			StepTempo(1);
			return true;
	}
	return false;
}

void KlapoWindow::ShowPulsePeriod(bigtime_t period)
{
	if (!Lock())
		return;
	microPulseSlider->ShowPeriod(period);
	Unlock();
}

void KlapoWindow::SetPulsesPerBeat(int32 pulses)
{
	if (!Lock())
		return;
	pulsesPerBeat = pulses < 1 ? 1 : pulses;
	microPulseSlider->SetPulsesPerBeat(pulsesPerBeat);
	Unlock();
}

bigtime_t KlapoWindow::PulsePeriod() const
{
	return microPulseSlider->ShownPeriod();
}

bool KlapoWindow::SetTempo(double tempo, std::string* error)
{
	if (!std::isfinite(tempo) || tempo < kLowestTempo || tempo > kHighestTempo) {
		*error = "tempo: 20 to 999 BPM";
		return false;
	}
	const bigtime_t period = pulse_period_of_tempo(tempo, pulsesPerBeat);
	if (period < kShortestPulseWait || period > kLongestPulsePeriod) {
		char text[64];
		snprintf(text, sizeof(text), "%s at %d a beat", period < kShortestPulseWait
			? "too fast" : "too slow", (int)pulsesPerBeat);
		*error = text;
		return false;
	}
	microPulseSlider->ShowPeriod(period);
	BMessage speed(MSG_PULSE_SPEED);
	speed.AddInt64("period", period);
	host.PostCommand(&speed);
	return true;
}

void KlapoWindow::StepTempo(double delta)
{
	const double tempo = tempo_of_pulse_period(PulsePeriod(), pulsesPerBeat);
	if (tempo <= 0)
		return;
	std::string ignored;
	SetTempo(tempo + delta, &ignored);
}

void KlapoWindow::TapTempoAt(bigtime_t when)
{
	const double tempo = taps.Tap(when);
	std::string ignored;
	if (tempo > 0)
		SetTempo(std::clamp(tempo, kLowestTempo, kHighestTempo), &ignored);
}
