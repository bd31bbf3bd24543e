// The drawing that both styled sliders share. Each function draws into the slider's offscreen
// view; all are called on the slider's window thread from the slider's drawing hooks.
#pragma once

#include <Rect.h>

class BView;

namespace slider_style {

// Height (bottom - top) of a styled slider's frame. The label takes the rows down to its
// baseline at 15 and its descenders; the platform slider puts its 12-row thumb on the bar at
// the bottom, so 30 keeps the thumb below the text and both can be read.
constexpr float kHeight = 30;

// "VAGRounded BT" Regular at 10 on the offscreen view (locks its window itself).
void SetFont(BView* offscreen);
// A thin grey line two rows below the top of the bar frame.
void DrawBar(BView* offscreen, BRect bar);
// A green underline of the thumb.
void DrawFocusMark(BView* offscreen, BRect thumb);
// text in grey on black with its baseline at y 15, from x 5, or further left where the
// slider is too narrow for it (never left of 0); the pen is left after it.
void DrawLabel(BView* offscreen, const char* text);

}  // namespace slider_style
