#include "TempoEntry.h"

#include <Font.h>
#include <InterfaceDefs.h>
#include <Window.h>

#include <cmath>
#include <cstdlib>

#include "PulsePeriod.h"

bool parse_tempo(const std::string& text, double* tempo, std::string* error)
{
	const char* start = text.c_str();
	char* end = nullptr;
	const double value = text.empty() ? 0 : std::strtod(start, &end);
	if (text.empty() || end != start + text.size() || !std::isfinite(value)
		|| value < kLowestTempo || value > kHighestTempo) {
		*error = "tempo: 20 to 999 BPM";
		return false;
	}
	*tempo = value;
	return true;
}

TempoEntry::TempoEntry(BRect frame, Commit commit)
	: BView(frame, "tempoEntry", B_FOLLOW_LEFT | B_FOLLOW_TOP, B_WILL_DRAW | B_NAVIGABLE),
	  fCommit(std::move(commit))
{
	SetViewColor(0, 0, 0);
	Hide();
}

void TempoEntry::AttachedToWindow()
{
	BView::AttachedToWindow();
	// The strip's own lettering.
	BFont font;
	GetFont(&font);
	font.SetFamilyAndStyle("VAGRounded BT", "Regular");
	font.SetSize(10);
	SetFont(&font, B_FONT_ALL);
}

void TempoEntry::Open(BView* returnFocus)
{
	fReturnFocus = returnFocus == this ? nullptr : returnFocus;
	fText.clear();
	fError.clear();
	if (IsHidden())
		Show();
	MakeFocus(true);
	Invalidate();
}

void TempoEntry::Close()
{
	if (IsHidden() || fClosing)
		return;
	fClosing = true;
	Hide();
	if (IsFocus())
		BView::MakeFocus(false);
	if (fReturnFocus != nullptr)
		fReturnFocus->MakeFocus(true);
	fReturnFocus = nullptr;
	fClosing = false;
}

void TempoEntry::MakeFocus(bool focus)
{
	BView::MakeFocus(focus);
	// Another view took the keyboard: the field closes without a change.
	if (!focus && !fClosing && !IsHidden()) {
		fReturnFocus = nullptr;
		Close();
	}
}

void TempoEntry::KeyDown(const char* bytes, int32 numBytes)
{
	if (numBytes != 1)
		return;
	const char key = bytes[0];
	if (key == B_ESCAPE) {
		Close();
		return;
	}
	if (key == B_ENTER) {
		double tempo = 0;
		if (parse_tempo(fText, &tempo, &fError) && fCommit(tempo, &fError)) {
			Close();
			return;
		}
	} else if (key == B_BACKSPACE) {
		if (!fText.empty())
			fText.pop_back();
		fError.clear();
	} else if (((key >= '0' && key <= '9') || key == '.') && fText.size() < kMaxLength) {
		fText += key;
		fError.clear();
	}
	// Every other key is swallowed: it must not reach the track views while typing.
	Invalidate();
}

void TempoEntry::Draw(BRect)
{
	const BRect bounds = Bounds();
	SetHighColor(0, 0, 0);
	FillRect(bounds);
	SetHighColor(200, 200, 200);
	StrokeRect(bounds);
	SetLowColor(0, 0, 0);
	if (!fError.empty()) {
		SetHighColor(255, 0, 0);
		DrawString(fError.c_str(), BPoint(4, bounds.bottom - 5));
		return;
	}
	const std::string shown = "BPM: " + fText + "_";
	DrawString(shown.c_str(), BPoint(4, bounds.bottom - 5));
}
