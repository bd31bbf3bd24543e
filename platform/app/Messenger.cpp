#include <Messenger.h>

#include <Handler.h>
#include <Looper.h>
#include <Message.h>

BMessenger::BMessenger() : fHandler(nullptr), fLooper(nullptr)
{
}

BMessenger::BMessenger(const BHandler* handler, const BLooper* looper, status_t* result)
	: fHandler(nullptr), fLooper(nullptr)
{
	status_t status = B_OK;
	if (handler != nullptr) {
		BLooper* owner = handler->Looper();
		if (owner == nullptr)
			status = B_BAD_VALUE;
		else if (looper != nullptr && looper != owner)
			status = B_MISMATCHED_VALUES;
		else {
			fLooper = owner;
			fHandler = const_cast<BHandler*>(handler);
		}
	} else if (looper != nullptr) {
		fLooper = const_cast<BLooper*>(looper);
	} else {
		status = B_BAD_VALUE;
	}
	if (result != nullptr)
		*result = status;
}

BMessenger::BMessenger(const BMessenger& other) = default;
BMessenger& BMessenger::operator=(const BMessenger& other) = default;
BMessenger::~BMessenger() = default;

bool BMessenger::IsValid() const
{
	return fLooper != nullptr && BLooper::IsAlive(fLooper);
}

BHandler* BMessenger::Target(BLooper** looper) const
{
	if (looper != nullptr)
		*looper = IsValid() ? fLooper : nullptr;
	return fHandler;
}

bool BMessenger::LockTarget(const char* file, int line) const
{
	return fLooper != nullptr && BLooper::LockIfAlive(fLooper, B_INFINITE_TIMEOUT, file, line)
		== B_OK;
}

status_t BMessenger::LockTargetWithTimeout(bigtime_t timeout, const char* file, int line) const
{
	if (fLooper == nullptr)
		return B_BAD_VALUE;
	return BLooper::LockIfAlive(fLooper, timeout, file, line);
}

status_t BMessenger::SendMessage(uint32 command, BHandler* replyTo) const
{
	BMessage message(command);
	return SendMessage(&message, replyTo);
}

status_t BMessenger::SendMessage(BMessage* message, BHandler*, bigtime_t) const
{
	if (message == nullptr)
		return B_BAD_VALUE;
	if (fLooper == nullptr)
		return B_BAD_PORT_ID;
	return BLooper::PostIfAlive(fLooper, message, fHandler);
}

status_t BMessenger::SendMessageReplacing(BMessage* message) const
{
	if (message == nullptr)
		return B_BAD_VALUE;
	if (fLooper == nullptr)
		return B_BAD_PORT_ID;
	return BLooper::PostIfAlive(fLooper, message, fHandler, true);
}

bool BMessenger::operator==(const BMessenger& other) const
{
	return fLooper == other.fLooper && fHandler == other.fHandler;
}
