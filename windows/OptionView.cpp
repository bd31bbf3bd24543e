#include "OptionView.h"

#include <Application.h>

#include <cstdio>

#include "KlapoMessages.h"
#include "OptionWindow.h"

namespace {

const rgb_color kGreen = {100, 255, 100, 0};
const rgb_color kRed = {255, 0, 0, 0};
const rgb_color kGrey = {200, 200, 200, 0};

}  // namespace

OptionView::OptionView(BRect frame, const char* name)
	: BView(frame, name, B_FOLLOW_ALL_SIDES, B_WILL_DRAW | B_PULSE_NEEDED),
	  which(0)
{
	viewBounds = Bounds();
	float w = viewBounds.Width();
	float h = viewBounds.Height();
	float boxRight = (float)(w * 0.1);
	for (int32 i = 0; i < kTrackCount; i++) {
		trackBoxes[i] = BRect(0, (float)(h * 0.125 * i), boxRight, (float)(h * 0.125 * (i + 1)));
		trackBoxes[i].InsetBy(1, 1);
	}
}

OptionView::~OptionView() = default;

void OptionView::Draw(BRect)
{
	char number[8];
	for (int32 i = 0; i < kTrackCount; i++) {
		SetHighColor(kGreen);
		StrokeRect(trackBoxes[i], B_SOLID_HIGH);
		SetHighColor(kGrey);
		snprintf(number, sizeof(number), "%d", (int)i);
		DrawString(number, BPoint(trackBoxes[i].left + 10, trackBoxes[i].top + 15));
	}
	SetHighColor(kRed);
	if (which >= 0 && which < kTrackCount)
		StrokeRect(trackBoxes[which], B_SOLID_HIGH);
	SetHighColor(kGrey);
}

void OptionView::MouseDown(BPoint where)
{
	OptionWindow* window = dynamic_cast<OptionWindow*>(Window());
	if (window == nullptr)
		return;
	for (int16 i = 0; i < kTrackCount; i++) {
		if (trackBoxes[i].Contains(where)) {
			window->SetWhich(i);
			return;
		}
	}
}

void OptionView::KeyDown(const char* bytes, int32 numBytes)
{
	if (bytes != nullptr && numBytes >= 1 && bytes[0] == ' ')
		be_app->PostMessage(MSG_PLAY);
}

void OptionView::SetWhich(int16 newWhich)
{
	which = newWhich;
	Invalidate(Bounds());
}
