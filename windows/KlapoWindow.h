// The main window: eight track views stacked in track order above a control strip with the
// play/stop button, the micropulse-speed slider and the sync button. It owns the zoom state of
// every track and lays the column out again when one track is zoomed or unzoomed.
#pragma once

#include <string>

#include <Rect.h>
#include <Window.h>

#include "TapTempo.h"
#include "Track.h"

class BMessage;
class BPictureButton;
class BView;
class KlapoDataView;
class KlapoHost;
class Song;
class KlapoView;
class QEXSlider;
class TempoEntry;

class KlapoWindow : public BWindow {
public:
	// Application thread. Only the frame's left, top and width matter: the height is computed
	// from the rows (468 with no track zoomed). The track views edit `song`; `host` is the
	// application. Both outlive the window.
	KlapoWindow(BRect frame, Song& song, KlapoHost& host);
	~KlapoWindow() override;

	// Window thread.
	void MessageReceived(BMessage* message) override;
	// Window thread: stores the frame with the host and asks the application to quit.
	bool QuitRequested() override;
	// Window thread: the key 'o' (without Command), whichever view has the focus, shows the
	// options window again after it was closed; the key then goes on as usual.
	void DispatchMessage(BMessage* message, BHandler* target) override;

	// Any thread (takes the window lock itself). Shows `name` (at most 255 characters) as the
	// sound name of track `which`; an index outside 0 to 7 or a null name is ignored.
	void SetFileName(int64 which, const char* name);
	// Any thread (takes the window lock itself). The play button shows "stop" while playing.
	void SetPlayButtonLabel(bool playing);
	// Window thread, window locked. Toggles the zoom of track `which` (0 to 7; other values are
	// ignored) and lays all rows out again, resizing the window.
	void ChangeZoom(int16 which);

	// Window thread, window locked; for tests and the application object.
	bool IsZoomed(int16 which) const;

	// Any thread holding the window's lock. Track `which` (0 to 7, else nothing) becomes the
	// active one: it takes the keys at once, and it and `previous` draw their controls again,
	// at once on the window's own thread, posted to it from any other.
	void ShowActiveTrack(int16 previous, int16 which);

	// Any thread (takes the window lock itself). The title: "KlapoKlapoKlapo" without a
	// session, "KlapoKlapoKlapo: NAME" with one, and " *" after it while it has changes that are
	// not saved.
	void SetSessionTitle(const char* name, bool changed);
	// Any thread (takes the window lock itself). Text after the session's name while a mode of
	// the program is on, such as " [midi learn]"; empty for none.
	void SetTitleMode(const char* mode);
	// Any thread (takes the window lock itself). Text after the title, such as
	// " [link: 2 peers]"; empty for none.
	void SetTitleSuffix(const char* suffix);
	// Any thread (takes the window lock itself). Text at the very end of the title that stays
	// for the whole run, such as " [no audio]".
	void SetTitleNotice(const char* notice);
	// Any thread (takes the window lock itself). Text after the notice that comes and goes
	// while the program runs, such as " [jack: server gone]"; empty for none.
	void SetTitleStatus(const char* status);
	// Any thread (takes the window lock itself). After the notice: which scene plays and which is queued (" [scene 3/5 > 4]"); empty
	// with one scene.
	void SetTitleScene(const char* scene);
	// Any thread (takes the window lock itself). The song's state after the suffix, such as
	// " [song 2/4]"; empty for none.
	void SetTitleSong(const char* song);
	// Any thread (takes the window lock itself). The micropulse slider at `position` (0 to 1),
	// its text following, sending nothing.
	void ShowPulsePosition(float position);
	// Any thread (takes the window lock itself). After the track store was replaced: each
	// track's zoom as given, the micropulse slider at `pulsePosition` (0 to 1, sending nothing),
	// every track view laid out (its loop handles) and drawn again by the window's thread.
	void ShowTracksAgain(const bool (&zoom)[kTrackCount], float pulsePosition);
	// Any thread (takes the window lock itself). The micropulse slider at the position nearest
	// to `period` (microseconds), its text showing that period exactly, sending nothing: for a
	// tempo from Link or the JACK transport.
	void ShowPulsePeriod(bigtime_t period);
	// Any thread (takes the window lock itself). The pulses to a beat the tempo readout uses.
	void SetPulsesPerBeat(int32 pulses);
	// Window thread, window locked. The period the slider's text shows.
	bigtime_t PulsePeriod() const;

	// Window thread, window locked. Sets the period nearest to `tempo` (BPM) exactly and sends
	// it as MSG_PULSE_SPEED; false with the reason in `error` (nothing changed) for a tempo
	// outside 20 to 999 BPM or one the micropulse clock cannot run at this many pulses a beat.
	bool SetTempo(double tempo, std::string* error);
	// Window thread, window locked. The tempo shown moved by `delta` BPM; nothing while the
	// period stands for no tempo or the result is out of range.
	void StepTempo(double delta);
	// Window thread, window locked. A tap at `when` (microseconds): from the second tap of a
	// run on, the run's tempo is set.
	void TapTempoAt(bigtime_t when);
	// Window thread, window locked: the field the key 't' opens.
	TempoEntry* TempoField() const { return tempoEntry; }

	// Any thread with the window locked: the micropulse slider. Its messages reach the
	// application as MSG_PULSE_SPEED with the period it stands for ("period", int64).
	QEXSlider* PulseSlider() const { return microPulseSlider; }

	// Reached by the application object and tests with the window locked. Other threads
	// never draw into them: they post MSG_DRAW_CURSORS, MSG_REDRAW_TRACKS, MSG_DRAW_RANGE or
	// MSG_MIDI_MUTE to the window, which draws on its own thread.
	KlapoDataView* dataViews[kTrackCount];
	// The application, for the window's own views.
	KlapoHost& Host() const { return host; }

	// Row heights and the strip's height (bottom - top of each frame).
	static constexpr float kRowHeight = 52;
	static constexpr float kZoomedRowHeight = 102;
	static constexpr float kControlHeight = 52;

private:
	KlapoView* klapoView;
	BView* controlView;
	KlapoHost& host;
	BRect windowBounds;
	BRect controlRect;
	BRect dataRects[kTrackCount];
	bool zoomed[kTrackCount];
	BPictureButton* playButton;
	BPictureButton* syncButton;
	QEXSlider* microPulseSlider;
	// Counts presses of the mouse and keys: the slider's changes within one press are a drag.
	int32 presses = 0;
	TempoEntry* tempoEntry;
	TapTempo taps;
	int32 pulsesPerBeat = 4;
	float windowWidth;
	float windowHeight;
	std::string titleName;
	bool titleChanged = false;
	std::string titleMode;
	std::string titleSuffix;
	std::string titleNotice;
	std::string titleSong;
	Song* playedSong = nullptr;  // for the whole-step key and the title's mark of it
	std::string titleStatus;
	std::string titleScene;

	void ApplyTitle();
	// Window locked: whether this thread may draw the window's views now (its own thread, or
	// a window whose thread has not started).
	bool DrawsHere() const;
	// Window thread, window locked: the handlers of the messages named at dataViews.
	void DrawCursors(BMessage* message);
	void RedrawTracks(uint32 tracks, uint32 controls);
	void DrawRange(BMessage* message);
	void DrawActiveTrack(int16 previous, int16 which);
	// Window thread: the tempo keys (t, b, -, =, <, >); true when the key was one.
	bool HandleTempoKey(const char* bytes, int32 held);
};
