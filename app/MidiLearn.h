// MIDI learn: which controller knob (a control change: channel and controller number) moves
// which control of the program, and the learning of it.
//
// The learn key (Ctrl+L) turns learning on: the next control the person moves is the one to
// bind, and the next control change that comes in is bound to it; learning goes on for the
// next control until the key is pressed again. The forget key (Ctrl+Shift+L) makes the next
// control moved while learning lose its binding instead. A control change is bound to one
// control and a control to one knob: a new binding replaces what either had.
//
// Application thread only; no locks of its own.
#pragma once

#include <SupportDefs.h>

#include <optional>
#include <string>
#include <vector>

#include "MidiControl.h"

struct MidiBinding {
	uint8 channel = 0;  // 0 to 15
	uint8 number = 0;   // the controller, 0 to 127
	MidiControl control;

	bool operator==(const MidiBinding&) const = default;
};

// Whether a binding names a real channel, controller and control (what a settings file says
// is checked with it).
bool IsUsableBinding(const MidiBinding& binding);

// "track 3 gain", "micropulse speed", "scene 2": the control as the title and the help window
// name it (tracks and scenes counted from 1, as the person sees them).
std::string DescribeControl(const MidiControl& control);
// "CC 74 on channel 1" (channels counted from 1).
std::string DescribeKnob(uint8 channel, uint8 number);

class MidiLearn {
public:
	enum class Mode : uint8 { kOff, kLearn, kForget };

	Mode CurrentMode() const { return fMode; }
	// The learn key: on (waiting for a control), or off from either mode.
	void ToggleLearn();
	// The forget key: while learning, the next control moved loses its binding; pressed again
	// (or with learning off) it changes nothing but leaving forgetting.
	void ToggleForget();

	// The person moved `control`. Learning: it is the control the next knob is bound to.
	// Forgetting: its binding goes (true when it had one) and learning goes on.
	bool Touched(const MidiControl& control);

	// A control change came in. Learning with a control moved: the knob is bound to it and
	// `bound` is set; nothing is to be moved then. Otherwise the control the knob moves, if any.
	std::optional<MidiControl> Received(uint8 channel, uint8 number, bool* bound);

	// Whether a control change of this knob is of any use now: it is bound, or a control
	// waits for its knob.
	bool Wants(uint8 channel, uint8 number) const;
	bool Waiting() const { return fMode == Mode::kLearn && fPending.has_value(); }

	// The title's text for the mode: "" when off, " [midi learn]", " [midi learn: track 3
	// gain]" once a control waits for its knob, " [midi forget]".
	std::string TitleText() const;

	// In the order made. SetBindings drops what IsUsableBinding refuses and, of bindings of
	// the same knob or control, keeps the last.
	const std::vector<MidiBinding>& Bindings() const { return fBindings; }
	void SetBindings(const std::vector<MidiBinding>& bindings);

private:
	void Bind(const MidiBinding& binding);

	Mode fMode = Mode::kOff;
	std::optional<MidiControl> fPending;
	std::vector<MidiBinding> fBindings;
};
