// The application: start-up hooks, asking windows on quit, the main-thread hand-over and the
// end of Run.
#include <AppDefs.h>
#include <Application.h>
#include <Looper.h>
#include <MainThread.h>
#include <Message.h>

#include "../kernel/Deadline.h"
#include "WaitFor.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <thread>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace {

// A stand-in for a window: a looper in the application's window list that can refuse to quit.
class FakeWindow : public BLooper {
public:
	FakeWindow(bool agree, std::atomic<int>* asked, std::atomic<bool>* deleted)
		: BLooper("window"), fAgree(agree), fAsked(asked), fDeleted(deleted)
	{
		// Needs a live application: be_app must already be set when a window is made. Both flags
		// belong to the test and have to outlive the window, whose destructor still writes to one.
		be_app->AddWindow(this);
	}
	~FakeWindow() override
	{
		// For a window the test has already taken off the list by hand, this is a second removal
		// of the same pointer.
		be_app->RemoveWindow(this);
		// Set last, so a test that sees the flag can rely on the window having left the
		// application's list.
		fDeleted->store(true);
	}
	bool QuitRequested() override
	{
		(*fAsked)++;
		return fAgree.load();
	}
	// Atomic because the test changes the answer from another thread while the window's looper may
	// be reading it.
	std::atomic<bool> fAgree;

private:
	std::atomic<int>* fAsked;
	std::atomic<bool>* fDeleted;
};

class TestApp : public BApplication {
public:
	TestApp() : BApplication("application/x-vnd.test") {}

	void ReadyToRun() override
	{
		readyCalls++;
		readyThread = find_thread(nullptr);
		if (onReady)
			onReady(this);
	}
	void RefsReceived(BMessage* message) override
	{
		// Stays false if the message never arrives, or arrives before ReadyToRun, so one check
		// covers both.
		refsAfterReady = readyCalls.load() == 1;
		entry_ref ref;
		if (message->FindRef("refs", &ref) == B_OK)
			refPath = ref.path();
	}
	void MessageReceived(BMessage* message) override
	{
		if (message->what == four_char_code("ask?")) {
			// Asks the windows without quitting: the result is only recorded, so the test can look
			// at the state after a refusal.
			answer = QuitRequested();
			// Counted after the answer is stored, so whoever sees the new count also reads that
			// round's answer.
			answers++;
		}
		BApplication::MessageReceived(message);
	}

	std::function<void(TestApp*)> onReady;
	std::atomic<int> readyCalls{0};
	thread_id readyThread = -1;
	std::string refPath;
	bool refsAfterReady = false;
	std::atomic<bool> answer{false};
	std::atomic<int> answers{0};
};

}  // namespace

TEST(Application, RunCallsReadyToRunOnItsThreadAndReturnsAfterQuit)
{
	RUN_WITHIN(5000, [&] {
		TestApp app;
		EXPECT_EQ(be_app, &app);
		EXPECT_EQ(app.InitCheck(), B_OK);
		EXPECT_TRUE(app.IsLaunching());
		entry_ref sound("/tmp/kick.wav");
		BMessage refs(B_REFS_RECEIVED);
		refs.AddRef("refs", &sound);
		app.PostMessage(&refs);
		// Posted from ReadyToRun, the quit request queues behind the refs message, which is
		// therefore handled before the loop ends.
		app.onReady = [](TestApp* self) { self->PostMessage(B_QUIT_REQUESTED); };
		thread_id thread = app.Run();
		EXPECT_GT(thread, 0);
		EXPECT_EQ(app.readyCalls.load(), 1);
		EXPECT_EQ(app.readyThread, thread);
		EXPECT_NE(app.readyThread, find_thread(nullptr));
		EXPECT_FALSE(app.IsLaunching());
		EXPECT_EQ(app.refPath, "/tmp/kick.wav");  // posted before Run, handled after
		EXPECT_TRUE(app.refsAfterReady) << "ReadyToRun must come first";
	});
	EXPECT_EQ(be_app, nullptr);
}

TEST(Application, QuitRequestedAsksEveryWindowAndStopsAtARefusal)
{
	std::atomic<int> askedA{0}, askedB{0};
	std::atomic<bool> deletedA{false}, deletedB{false};
	RUN_WITHIN(10000, [&] {
		TestApp app;
		FakeWindow* refusing = nullptr;
		app.onReady = [&](TestApp* self) {
			new FakeWindow(true, &askedA, &deletedA);
			refusing = new FakeWindow(false, &askedB, &deletedB);
			for (int i = 0; i < self->CountWindows(); i++)
				self->WindowAt(i)->Run();
			self->PostMessage(four_char_code("ask?"));
		};
		// Run blocks this thread until the application quits, so both rounds are driven from a
		// second one. Waiting for the answer also makes the plain pointer to the refusing window
		// readable here.
		std::thread driver([&] {
			// First round: A agrees and is gone, B refuses and stays.
			ASSERT_TRUE(testsupport::WaitFor([&] {
				return app.answers.load() == 1 && deletedA.load();
			}));
			EXPECT_FALSE(app.answer.load());
			EXPECT_TRUE(deletedA.load());
			EXPECT_FALSE(deletedB.load());
			EXPECT_EQ(app.CountWindows(), 1);
			// Second round: B agrees now, so the application quits.
			refusing->fAgree = true;
			be_app_messenger.SendMessage(B_QUIT_REQUESTED);
		});
		app.Run();
		driver.join();
		// A agreed in round one and was gone by round two, so it was asked once; B was asked in
		// both.
		EXPECT_EQ(askedA.load(), 1);
		EXPECT_EQ(askedB.load(), 2);
		EXPECT_TRUE(deletedB.load());
		EXPECT_EQ(app.CountWindows(), 0);
	});
}

namespace {

// A pretend display loop: records the thread it runs on and waits for stop.
struct FakeDisplay {
	std::mutex mutex;
	std::condition_variable changed;
	bool stopped = false;
	// Stays -1 until the loop has been entered, which is how the test knows that it may quit.
	std::atomic<thread_id> ranOn{-1};
	std::atomic<int> stops{0};

	static void Run(void* context)
	{
		auto* self = static_cast<FakeDisplay*>(context);
		self->ranOn = find_thread(nullptr);
		std::unique_lock<std::mutex> lock(self->mutex);
		// The predicate keeps a Stop that comes before this wait from being lost.
		self->changed.wait(lock, [&] { return self->stopped; });
	}
	static void Stop(void* context)
	{
		auto* self = static_cast<FakeDisplay*>(context);
		std::lock_guard<std::mutex> lock(self->mutex);
		self->stopped = true;
		self->stops++;
		self->changed.notify_all();
	}
};

}  // namespace

TEST(Application, HandsTheMainThreadToARegisteredLoopAndQuitsLeftoverLoopers)
{
	FakeDisplay display;
	std::atomic<int> asked{0};
	std::atomic<bool> windowDeleted{false};
	thread_id runThread = find_thread(nullptr);
	RUN_WITHIN(10000, [&] {
		// Taken again because RUN_WITHIN runs its block on another thread, and that one calls Run.
		runThread = find_thread(nullptr);
		TestApp app;
		app.onReady = [&](TestApp*) {
			// As the display back end does when the first window appears.
			set_main_thread_loop(MainThreadLoop{FakeDisplay::Run, FakeDisplay::Stop, &display});
			FakeWindow* window = new FakeWindow(true, &asked, &windowDeleted);
			window->Run();
			be_app->RemoveWindow(window);  // not asked at quit: Run must quit it anyway
		};
		std::thread quitter([&] {
			ASSERT_TRUE(testsupport::WaitFor([&] { return display.ranOn.load() >= 0; }));
			EXPECT_TRUE(BLooper::IsAlive(be_app));
			be_app->Quit();  // from another thread: returns at once
		});
		app.Run();
		quitter.join();
	});
	EXPECT_EQ(display.ranOn.load(), runThread) << "the loop did not run on Run's thread";
	// Without this one stop the loop would wait forever and Run would not return.
	EXPECT_EQ(display.stops.load(), 1);
	EXPECT_TRUE(windowDeleted.load());
	EXPECT_EQ(asked.load(), 0);
}

TEST(Application, GetAppInfoNamesTheRunningProgram)
{
	TestApp app;
	app_info info;
	ASSERT_EQ(app.GetAppInfo(&info), B_OK);
	char self[B_PATH_NAME_LENGTH];
	ssize_t length = readlink("/proc/self/exe", self, sizeof(self) - 1);
	// Ends the test on a failed readlink, whose -1 would otherwise index before the buffer. The
	// call adds no terminator, hence the spare byte kept for it.
	ASSERT_GT(length, 0);
	self[length] = '\0';
	EXPECT_STREQ(info.ref.path(), self);
	EXPECT_STREQ(info.signature, "application/x-vnd.test");
	EXPECT_EQ(info.team, getpid());
	EXPECT_EQ(app.GetAppInfo(nullptr), B_BAD_VALUE);
}
