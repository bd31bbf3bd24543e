#include "ButtonPictures.h"

#include <Picture.h>
#include <View.h>

namespace {

const BRect kTile(0, 0, 40, 30);
const rgb_color kBlack = {0, 0, 0, 0};
const rgb_color kGreen = {100, 255, 100, 0};
const rgb_color kRed = {255, 0, 0, 0};
const rgb_color kGrey = {200, 200, 200, 0};

BPicture* RecordFace(BView* view, rgb_color ring, const char* word, BPoint origin, bool setLow)
{
	view->BeginPicture(new BPicture);
	view->SetHighColor(kBlack);
	if (setLow)
		view->SetLowColor(kBlack);
	view->FillRect(kTile, B_SOLID_HIGH);
	view->SetHighColor(ring);
	view->StrokeEllipse(kTile, B_SOLID_HIGH);
	view->StrokeEllipse(kTile.InsetByCopy(2, 2), B_SOLID_HIGH);
	view->SetHighColor(kGrey);
	view->DrawString(word, origin);
	return view->EndPicture();
}

}  // namespace

ButtonPictures RecordButtonPictures(BView* scratch)
{
	ButtonPictures pictures;
	pictures.play = RecordFace(scratch, kGreen, "play", BPoint(12, 18), true);
	pictures.stop = RecordFace(scratch, kRed, "stop", BPoint(11, 18), false);
	pictures.syncOff = RecordFace(scratch, kGreen, "sync", BPoint(11, 18), true);
	pictures.syncOn = RecordFace(scratch, kRed, "sync", BPoint(11, 18), false);
	return pictures;
}
