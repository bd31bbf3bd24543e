/*
 * Records a copy of each message the window handles before BWindow gets it. The list has its own
 * mutex, so a test thread can ask for it without locking the window.
 */
#include "ControlTestWindow.h"

#include <View.h>

ControlTestWindow::ControlTestWindow(BRect frame)
	:
	BWindow(frame, "controls", B_TITLED_WINDOW, B_NOT_RESIZABLE)
{
	ground = new BView(Bounds(), "ground", B_FOLLOW_ALL_SIDES, B_WILL_DRAW);
	ground->SetViewColor(0, 0, 0);
	AddChild(ground);
}

void ControlTestWindow::MessageReceived(BMessage* message)
{
	{
		// The inner block frees the mutex before the base class handles the message.
		std::lock_guard<std::mutex> lock(fMutex);
		fMessages.push_back(*message);
	}
	BWindow::MessageReceived(message);
}

std::vector<BMessage> ControlTestWindow::Received(uint32 what) const
{
	std::lock_guard<std::mutex> lock(fMutex);
	std::vector<BMessage> result;
	for (const BMessage& message : fMessages) {
		if (message.what == what)
			result.push_back(message);
	}
	return result;
}

std::vector<uint32> ControlTestWindow::Codes() const
{
	std::lock_guard<std::mutex> lock(fMutex);
	std::vector<uint32> codes;
	for (const BMessage& message : fMessages)
		codes.push_back(message.what);
	return codes;
}
