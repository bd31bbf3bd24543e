#include <Handler.h>

#include <Looper.h>

BHandler::BHandler(const char* name) : fLooper(nullptr), fName(name != nullptr ? name : "")
{
}

BHandler::~BHandler()
{
	// A handler deleted while still in a looper leaves it (the looper is locked by the caller,
	// as for any change of its handlers).
	BLooper* looper = fLooper.load();
	if (looper != nullptr && static_cast<BHandler*>(looper) != this && BLooper::IsAlive(looper))
		looper->RemoveHandler(this);
}

void BHandler::MessageReceived(BMessage*)
{
}

BLooper* BHandler::Looper() const
{
	return fLooper.load();
}

void BHandler::SetName(const char* name)
{
	fName = name != nullptr ? name : "";
}

const char* BHandler::Name() const
{
	return fName.c_str();
}

bool BHandler::LockLooper(const char* file, int line)
{
	BLooper* looper = fLooper.load();
	return looper != nullptr && BLooper::LockIfAlive(looper, B_INFINITE_TIMEOUT, file, line)
		== B_OK;
}

status_t BHandler::LockLooperWithTimeout(bigtime_t timeout, const char* file, int line)
{
	BLooper* looper = fLooper.load();
	if (looper == nullptr)
		return B_BAD_VALUE;
	return BLooper::LockIfAlive(looper, timeout, file, line);
}

void BHandler::UnlockLooper()
{
	BLooper* looper = fLooper.load();
	if (looper != nullptr)
		looper->Unlock();
}
