#include <Application.h>

#include <AppDefs.h>
#include <LockRank.h>
#include <Message.h>

#include "MainThreadState.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unistd.h>

BApplication* be_app = nullptr;
BMessenger be_app_messenger;

BApplication::BApplication(const char* signature) : BLooper("application")
{
	Construct(signature, nullptr);
}

BApplication::BApplication(const char* signature, status_t* error) : BLooper("application")
{
	Construct(signature, error);
}

void BApplication::Construct(const char* signature, status_t* error)
{
	SetDeleteOnQuit(false);
	SetLockRank(kLockRankApplication, "application");
	fLaunching.store(true);
	fSignature = signature != nullptr ? signature : "";
	fInitStatus = fSignature.empty() ? B_BAD_VALUE : B_OK;
	if (be_app != nullptr && be_app != this)
		fInitStatus = B_NOT_ALLOWED;  // one application per process
	else {
		be_app = this;
		be_app_messenger = BMessenger(this);
	}
	// First in the queue, so that ReadyToRun comes before anything posted ahead of Run.
	PostMessage(B_READY_TO_RUN);
	if (error != nullptr)
		*error = fInitStatus;
}

BApplication::~BApplication()
{
	if (be_app == this) {
		be_app = nullptr;
		be_app_messenger = BMessenger();
	}
}

thread_id BApplication::Run()
{
	main_thread_begin();
	thread_id thread = BLooper::Run();
	if (thread < 0)
		return thread;

	MainThreadLoop loop;
	if (main_thread_wait_for_loop(&loop))
		loop.run(loop.context);
	main_thread_wait_for_end();

	// The loop has ended: whatever still runs is quit without being asked; a looper wedged in
	// a long dispatch is left alone rather than hanging the exit.
	BLooper::QuitRunning(this, 2000000);
	wait_for_thread(thread, nullptr);
	main_thread_end();
	return thread;
}

void BApplication::LoopEnded()
{
	main_thread_application_ended();
}

void BApplication::Quit()
{
	thread_id thread = Thread();
	if (thread >= 0 && thread == find_thread(nullptr)) {
		BLooper::Quit();  // own thread: the loop ends after this message
		return;
	}
	if (thread >= 0)
		PostQuitToLoop();
}

bool BApplication::QuitRequested()
{
	std::vector<BLooper*> windows;
	{
		std::lock_guard<std::mutex> lock(fWindowsMutex);
		windows = fWindows;
	}
	for (BLooper* window : windows) {
		// Lock first: a window that has gone meanwhile fails here without being touched.
		if (BLooper::LockIfAlive(window) != B_OK)
			continue;
		if (window->QuitRequested()) {
			window->Quit();
		} else {
			window->Unlock();
			return false;
		}
	}
	return true;
}

void BApplication::ReadyToRun()
{
}

void BApplication::RefsReceived(BMessage*)
{
}

void BApplication::ArgvReceived(int32, char**)
{
}

void BApplication::AboutRequested()
{
}

void BApplication::DispatchMessage(BMessage* message, BHandler* handler)
{
	if (message != nullptr && handler == this) {
		switch (message->what) {
			case B_READY_TO_RUN:
				if (fLaunching.exchange(false))
					ReadyToRun();
				return;
			case B_REFS_RECEIVED:
				RefsReceived(message);
				return;
			case B_ABOUT_REQUESTED:
				AboutRequested();
				return;
		}
	}
	BLooper::DispatchMessage(message, handler);
}

void BApplication::MessageReceived(BMessage* message)
{
	BLooper::MessageReceived(message);
}

status_t BApplication::InitCheck() const
{
	return fInitStatus;
}

const char* BApplication::Signature() const
{
	return fSignature.c_str();
}

bool BApplication::IsLaunching() const
{
	return fLaunching.load();
}

status_t BApplication::GetAppInfo(app_info* info) const
{
	if (info == nullptr)
		return B_BAD_VALUE;
	char path[B_PATH_NAME_LENGTH];
	ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
	if (length <= 0)
		return B_ENTRY_NOT_FOUND;
	path[length] = '\0';
	info->thread = Thread();
	info->team = (team_id)getpid();
	info->port = -1;
	info->flags = 0;
	info->ref.set_path(path);
	strncpy(info->signature, fSignature.c_str(), sizeof(info->signature) - 1);
	info->signature[sizeof(info->signature) - 1] = '\0';
	return B_OK;
}

// #pragma mark - windows

void BApplication::AddWindow(BLooper* window)
{
	if (window == nullptr)
		return;
	std::lock_guard<std::mutex> lock(fWindowsMutex);
	if (std::find(fWindows.begin(), fWindows.end(), window) == fWindows.end())
		fWindows.push_back(window);
}

void BApplication::RemoveWindow(BLooper* window)
{
	std::lock_guard<std::mutex> lock(fWindowsMutex);
	fWindows.erase(std::remove(fWindows.begin(), fWindows.end(), window), fWindows.end());
}

int32 BApplication::CountWindows() const
{
	std::lock_guard<std::mutex> lock(fWindowsMutex);
	return (int32)fWindows.size();
}

BLooper* BApplication::WindowAt(int32 index) const
{
	std::lock_guard<std::mutex> lock(fWindowsMutex);
	if (index < 0 || index >= (int32)fWindows.size())
		return nullptr;
	return fWindows[index];
}
