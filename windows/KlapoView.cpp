#include "KlapoView.h"

#include <Application.h>

#include "Klapo.h"
#include "KlapoMessages.h"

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
	if (bytes[0] == ' ')
		be_app->PostMessage(MSG_PLAY);
	// Every other key is ignored, not passed on.
}
