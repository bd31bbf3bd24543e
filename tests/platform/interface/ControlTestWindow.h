// A window for control tests: a black ground view and a record of the messages that reach the
// window's MessageReceived (the default target of controls).
#pragma once

#include <Message.h>
#include <Window.h>

#include <mutex>
#include <vector>

class ControlTestWindow : public BWindow {
public:
	explicit ControlTestWindow(BRect frame = BRect(50, 50, 450, 250));

	void MessageReceived(BMessage* message) override;

	// Any thread: copies of the messages with that code received so far, in order.
	std::vector<BMessage> Received(uint32 what) const;
	// Any thread: all recorded message codes, in order.
	std::vector<uint32> Codes() const;

	BView* ground;

private:
	mutable std::mutex fMutex;
	std::vector<BMessage> fMessages;
};
