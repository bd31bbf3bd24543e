#include "KlapoView.h"

#include <Application.h>

#include "KlapoDataView.h"
#include "KlapoHost.h"
#include "KlapoMessages.h"
#include "KlapoWindow.h"

KlapoView::KlapoView(BRect frame, const char* name)
	: BView(frame, name, B_FOLLOW_ALL_SIDES, B_WILL_DRAW)
{
}

KlapoView::~KlapoView() = default;

void KlapoView::Draw(BRect)
{
}

void KlapoView::MouseDown(BPoint)
{
}

void KlapoView::KeyDown(const char* bytes, int32 numBytes)
{
	if (bytes == nullptr || numBytes < 1)
		return;
	KlapoWindow* window = dynamic_cast<KlapoWindow*>(Window());
	if (bytes[0] == ' ') {
		if (window != nullptr)
			window->Host().PostCommand(MSG_PLAY);
		return;
	}
	if (IsFocus())
		return;  // every other key of this view's own is ignored
	// A key that a transport control passed on: a click on the play button or the slider takes
	// the keyboard, and the keys still act on the track clicked last, as they did before.
	if (window == nullptr)
		return;
	const int16 active = window->Host().GetActiveSound();
	if (active >= 0 && active < kTrackCount && window->dataViews[active] != nullptr)
		window->dataViews[active]->KeyDown(bytes, numBytes);
}
