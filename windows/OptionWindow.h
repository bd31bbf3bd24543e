// The options window: a selector of the eight tracks and five sliders that edit the selected
// track's lumpiness, frequency-offset range, gliss time, speed and gain in the track store.
#pragma once

#include <Rect.h>
#include <Window.h>

#include "EditHistory.h"
#include "Relaxed.h"

class BMessage;
class KlapoHost;
class Song;
class OptionView;
class QEXFloatSlider;

class OptionWindow : public BWindow {
public:
	// Application thread. The sliders edit the tracks of `song`; `host` is the application.
	// Both outlive the window.
	OptionWindow(BRect frame, Song& song, KlapoHost& host);
	~OptionWindow() override;

	// Window thread: each slider message writes the slider's converted position into track
	// `which`.
	void MessageReceived(BMessage* message) override;
	// Window thread: stores the frame with the host, hides, and returns false.
	bool QuitRequested() override;
	// Window thread: on activation the selector shows the host's active track; losing it ends
	// a run of slider edits.
	void WindowActivated(bool active) override;
	// Window thread: a press, or a key to another view than the last key's, starts a new undo
	// step for the sliders.
	void DispatchMessage(BMessage* message, BHandler* target) override;

	// Any thread (takes the window lock itself; does nothing when it cannot). Selects track
	// `which` and sets the five sliders from its stored values; writes nothing to the store.
	// An index outside 0 to 7 is ignored.
	void SetWhich(int16 which);

	// Any thread (takes the window lock itself). Shows the window again after it was closed
	// (hidden); does nothing while it is on screen.
	void Reopen();

	// Any thread. The track the sliders write to.
	int16 Which() const { return which.load(); }

private:
	Song& song;
	KlapoHost& host;
	OptionView* optionView;
	QEXFloatSlider* lumpinessSlider;
	QEXFloatSlider* freqRangeSlider;
	QEXFloatSlider* speedSlider;
	QEXFloatSlider* gainSlider;
	QEXFloatSlider* glissSlider;
	Relaxed<int16> which;  // written on the window thread under the lock, read anywhere
	BRect windowBounds;
	BRect sliderRects[5];
	// Every message of one slider drag, or of one run of keys on a slider, joins one undo step.
	TrackEdit undoEdit;
	// The view the last key went to (window thread); null after a press.
	BHandler* lastKeyTarget = nullptr;
};
