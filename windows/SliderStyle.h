// The drawing that both styled sliders share. Each function draws into the slider's offscreen
// view; all are called on the slider's window thread from the slider's drawing hooks.
#pragma once

#include <Rect.h>

class BView;

namespace slider_style {

// "VAGRounded BT" Regular at 10 on the offscreen view (locks its window itself).
void SetFont(BView* offscreen);
// A thin grey line two rows below the top of the bar frame.
void DrawBar(BView* offscreen, BRect bar);
// A green underline of the thumb.
void DrawFocusMark(BView* offscreen, BRect thumb);
// The label in grey at (5, 15); the pen is left after it.
void DrawLabel(BView* offscreen, const char* label);

}  // namespace slider_style
