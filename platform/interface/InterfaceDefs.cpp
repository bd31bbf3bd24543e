/*
 * Answers the kit's global queries: modifier state comes from a per-thread override while one is
 * in scope and from the display back end otherwise, and interface colours come from a fixed table.
 */
#include <InterfaceDefs.h>

#include "display/DisplayBackend.h"
#include "display/EventModifiers.h"

namespace {
// The modifiers of the input event the calling thread is handling, or -1.
thread_local int64 tEventModifiers = -1;
}

namespace display {

ScopedEventModifiers::ScopedEventModifiers(uint32 modifiers)
	: fPrevious(tEventModifiers)
{
	// Widening from uint32 keeps the stored value non-negative, so even a zero mask differs from
	// the -1 that means no event.
	tEventModifiers = modifiers;
}

ScopedEventModifiers::~ScopedEventModifiers()
{
	// Restoring the saved value, not -1, lets scopes nest.
	tEventModifiers = fPrevious;
}

}  // namespace display

uint32 modifiers()
{
	if (tEventModifiers >= 0)
		return (uint32)tEventModifiers;
	return display::GetBackend().Modifiers();
}

void check_display_choice()
{
	display::CheckBackendChoice();
}

bool display_missing()
{
	return display::GetBackend().DisplayMissing();
}

rgb_color ui_color(color_which which)
{
	switch (which) {
		case B_PANEL_TEXT_COLOR:
		case B_CONTROL_TEXT_COLOR:
			return make_color(0, 0, 0);
		case B_CONTROL_BACKGROUND_COLOR:
			return make_color(245, 245, 245);
		case B_CONTROL_HIGHLIGHT_COLOR:
			return make_color(102, 152, 203);
		case B_KEYBOARD_NAVIGATION_COLOR:
			return make_color(0, 0, 229);
		case B_PANEL_BACKGROUND_COLOR:
		default:
			return make_color(216, 216, 216);
	}
}
