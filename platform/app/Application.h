// The application: a looper whose thread runs the program's own logic, plus the main thread's
// hand-over to the display back end (see MainThread.h), and the list of windows.
#pragma once

#include <Looper.h>
#include <Messenger.h>
#include <OS.h>
#include <Roster.h>
#include <SupportDefs.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

class BMessage;

class BApplication : public BLooper {
public:
	// Main thread, once per process. Sets be_app and be_app_messenger.
	explicit BApplication(const char* signature);
	BApplication(const char* signature, status_t* error);
	// Main thread, after Run has returned (or if it never ran).
	~BApplication() override;

	// Main thread. Starts the application's looper (B_READY_TO_RUN, queued by the constructor,
	// is its first message) and hands the main thread to the display back end; returns when the
	// application has quit and its loop has ended (windows and loopers still alive then are quit
	// without asking). Returns the thread id the loop ran on.
	thread_id Run() override;
	// Any thread. From the application's thread: the loop ends after this message. From another
	// thread: asks the loop to end and returns at once (Run returns later). Never deletes.
	void Quit() override;
	// Application thread, locked. Asks each window in turn (locks it, calls its QuitRequested;
	// on true quits it, else unlocks it and answers false). true when all agreed.
	bool QuitRequested() override;

	// Application thread, locked. Hooks with empty defaults.
	virtual void ReadyToRun();
	virtual void RefsReceived(BMessage* message);
	virtual void ArgvReceived(int32 argc, char** argv);
	virtual void AboutRequested();

	// Application thread, locked. B_READY_TO_RUN, B_REFS_RECEIVED and B_ABOUT_REQUESTED for the
	// application go to their hooks; everything else as in BLooper.
	void DispatchMessage(BMessage* message, BHandler* handler) override;
	void MessageReceived(BMessage* message) override;

	// Any thread. B_OK, or B_BAD_VALUE for a missing signature.
	status_t InitCheck() const;
	// Any thread. The app's thread and process, its signature and ref = /proc/self/exe.
	status_t GetAppInfo(app_info* info) const;
	const char* Signature() const;
	// Any thread. Whether ReadyToRun has not yet been called.
	bool IsLaunching() const;

	// Window list. The window class registers itself in its constructor and leaves in its
	// destructor. Any thread; safe against windows deleting themselves at the same time
	// (WindowAt's pointer may be gone by the time it is used: Lock() it, which fails then).
	void AddWindow(BLooper* window);
	void RemoveWindow(BLooper* window);
	int32 CountWindows() const;
	BLooper* WindowAt(int32 index) const;

protected:
	void LoopEnded() override;

private:
	void Construct(const char* signature, status_t* error);

	std::string fSignature;
	status_t fInitStatus;
	std::atomic<bool> fLaunching;
	mutable std::mutex fWindowsMutex;
	std::vector<BLooper*> fWindows;
};

// The application object (nullptr when there is none) and a messenger to it.
extern BApplication* be_app;
extern BMessenger be_app_messenger;
