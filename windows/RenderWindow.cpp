/*
 * Shows how far a render has come and passes a close request on to the application. Progress
 * arrives as messages, which are checked, clamped and turned into the bar's position and its two
 * texts.
 */
#include "RenderWindow.h"

#include <Application.h>
#include <Message.h>
#include <StatusBar.h>
#include <View.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "KlapoMessages.h"

namespace {

const rgb_color kBlack = {0, 0, 0, 0};

}  // namespace

RenderWindow::RenderWindow(BPoint leftTop, const char* name)
	: BWindow(BRect(leftTop.x, leftTop.y, leftTop.x + kWidth, leftTop.y + kHeight),
		"Klapo render", B_TITLED_WINDOW,
		B_NOT_RESIZABLE | B_NOT_ZOOMABLE | B_ASYNCHRONOUS_CONTROLS, B_CURRENT_WORKSPACE),
	  fBar(nullptr)
{
	BView* ground = new BView(Bounds(), "renderView", B_FOLLOW_ALL, B_WILL_DRAW);
	ground->SetViewColor(kBlack);
	AddChild(ground);
	std::string label = std::string("rendering ") + (name != nullptr ? name : "") + ": ";
	fBar = new BStatusBar(BRect(10, 10, kWidth - 10, kHeight - 10), "renderBar", label.c_str(),
		" %");
	ground->AddChild(fBar);
}

void RenderWindow::MessageReceived(BMessage* message)
{
	if (message->what != MSG_RENDER_PROGRESS) {
		BWindow::MessageReceived(message);
		return;
	}
	double done = 0;
	double total = 0;
	// A missing field, a total of zero or a value that isn't finite leaves the bar as it was. The
	// negated comparisons also reject NaN, and a positive total keeps the division below defined.
	if (message->FindDouble("done", &done) != B_OK || message->FindDouble("total", &total) != B_OK
		|| !(total > 0) || !(done >= 0) || !std::isfinite(total) || !std::isfinite(done))
		return;
	// Holds the display at 100 percent when done runs past total: 12 of 10 shows as 10 of 10.
	const double shown = std::fmin(done, total);
	char text[64];
	char percent[16];
	snprintf(text, sizeof(text), "%.1f s of %.1f s", shown, total);
	snprintf(percent, sizeof(percent), "%.0f", 100.0 * shown / total);
	// The maximum is set first because the new value is measured against it. For 5 of 20 the texts
	// are "5.0 s of 20.0 s" and "25", which the trailing label completes to "25 %".
	fBar->SetMaxValue((float)total);
	fBar->SetTo((float)shown, text, percent);
}

bool RenderWindow::QuitRequested()
{
	// Posted again on each close request, so the application can receive it more than once.
	be_app->PostMessage(MSG_RENDER_CANCEL);
	return false;
}
