/*
 * Carries work from a test's thread to a looper's thread and turns window pixels into gtest
 * results. RunOnLooper wraps a function in a Job, posts it to a temporary JobHandler and waits;
 * shared ownership of the Job lets either thread finish last. TestApp keeps an application loop on
 * a helper thread, with condition variables reporting its start and its end. RectMatches and
 * RectHasColor read a window area and end in ImageMatches, which saves both pictures when pixels
 * differ.
 */
#include "TestSupport.h"

#include <AppDefs.h>
#include <Application.h>
#include <Handler.h>
#include <Looper.h>
#include <Message.h>
#include <View.h>
#include <Window.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <sstream>
#include <sys/stat.h>
#include <thread>

namespace testsupport {

namespace {

// Tests run on the headless display and the offline audio device, also when started by hand.
const bool kEnvironmentSet = [] {
	// The final 0 keeps a value that is already in the environment, so a run can still choose
	// another display or audio device.
	setenv("KLAPO_DISPLAY", "headless", 0);
	setenv("KLAPO_AUDIO", "offline", 0);
	return true;
}();

constexpr uint32 kRunCode = four_char_code("tsRn");

// Shared by the waiting thread and the handler. After a timeout the waiter leaves while the
// handler may yet run fn, so each side calls Release() once and the second call deletes the job.
struct Job {
	std::function<void()> fn;
	std::mutex lock;
	std::condition_variable done;
	bool finished = false;
	int32 references = 2;

	void Release()
	{
		// Carried out of the guarded block because lock is a member: deleting inside it would
		// destroy a mutex that the guard still has to unlock.
		bool last;
		{
			std::lock_guard<std::mutex> guard(lock);
			last = --references == 0;
		}
		if (last)
			delete this;
	}
};

// Lives in the looper while a job waits; runs the job it is sent, then removes itself.
class JobHandler : public BHandler {
public:
	JobHandler() : BHandler("test job") {}
	void MessageReceived(BMessage* message) override
	{
		void* pointer = nullptr;
		if (message->what != kRunCode || message->FindPointer("job", &pointer) != B_OK) {
			BHandler::MessageReceived(message);
			return;
		}
		Job* job = static_cast<Job*>(pointer);
		// Runs without job->lock, so a waiter whose time is up can return false while fn is still
		// busy.
		job->fn();
		{
			std::lock_guard<std::mutex> guard(job->lock);
			job->finished = true;
			job->done.notify_all();
		}
		job->Release();
		// Fetched before the removal, after which the handler no longer belongs to a looper. It
		// must leave the looper before it deletes itself.
		BLooper* looper = Looper();
		looper->RemoveHandler(this);
		delete this;
	}
};

}  // namespace

bool RunOnLooper(BLooper* looper, const std::function<void()>& fn, bigtime_t timeout)
{
	if (looper == nullptr || !looper->Lock())
		return false;
	auto* handler = new JobHandler();
	looper->AddHandler(handler);
	Job* job = new Job();
	// A copy, since a call that times out returns before the job has run. The timeout does not
	// cancel the job.
	job->fn = fn;
	BMessage message(kRunCode);
	message.AddPointer("job", job);
	status_t status = looper->PostMessage(&message, handler);
	// Nothing was queued, so the handler will not release its reference; both objects are deleted
	// directly, past the count.
	if (status != B_OK) {
		looper->RemoveHandler(handler);
		looper->Unlock();
		delete handler;
		delete job;
		return false;
	}
	// The looper's thread needs this lock to dispatch the job, so waiting with it held would only
	// run into the timeout.
	looper->Unlock();
	bool finished;
	{
		std::unique_lock<std::mutex> lock(job->lock);
		// The predicate covers a job that finished before the wait began, whose notification
		// nobody heard.
		finished = job->done.wait_for(lock, std::chrono::microseconds(timeout),
			[&] { return job->finished; });
	}
	job->Release();
	return finished;
}

bool WithLock(BLooper* looper, const std::function<void()>& fn)
{
	if (looper == nullptr || !looper->Lock())
		return false;
	fn();
	looper->Unlock();
	return true;
}

TestApp::TestApp(const char* signature)
	: fApp(new BApplication(signature)), fThread(-1)
{
	std::mutex lock;
	std::condition_variable started;
	bool running = false;
	// The helper touches the constructor's locals only in its first block, before the constructor
	// can get past its wait; after that it uses members alone.
	fRunner = std::thread([this, &lock, &started, &running] {
		{
			std::lock_guard<std::mutex> guard(lock);
			fThread = find_thread(nullptr);
			running = true;
			started.notify_all();
		}
		fApp->Run();
		std::lock_guard<std::mutex> guard(fDoneLock);
		fDone = true;
		fDoneCondition.notify_all();
	});
	std::unique_lock<std::mutex> guard(lock);
	started.wait(guard, [&] { return running; });
	// running is set before Run() is entered, so it does not show that the loop is up; this polls
	// until the application reports a thread.
	WaitFor([this] { return fApp->Thread() >= 0; });
}

TestApp::~TestApp()
{
	fApp->Quit();
	{
		std::unique_lock<std::mutex> guard(fDoneLock);
		if (!fDoneCondition.wait_for(guard, std::chrono::seconds(10), [this] { return fDone; })) {
			ADD_FAILURE() << "the test application did not quit";
			fRunner.detach();
			return;  // leak rather than delete a running application
		}
	}
	// Joined before the delete, so that the helper has left Run() when the application goes.
	fRunner.join();
	delete fApp;
}

::testing::AssertionResult ShowAndWait(BWindow* window)
{
	if (window == nullptr)
		return ::testing::AssertionFailure() << "no window";
	window->Show();
	if (headless::WaitIdle(window) != B_OK)
		return ::testing::AssertionFailure() << "window did not become idle";
	return ::testing::AssertionSuccess();
}

void QuitWindow(BWindow* window)
{
	// Quit() wants the lock held and destroys the window along with it, so no Unlock() follows.
	if (window != nullptr && window->Lock())
		window->Quit();
}

bool SameColor(rgb_color a, rgb_color b)
{
	return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

std::string ColorString(rgb_color c)
{
	char text[32];
	snprintf(text, sizeof(text), "(%d, %d, %d)", c.red, c.green, c.blue);
	return text;
}

std::string ArtifactDir()
{
	const char* dir = getenv("KLAPO_TEST_ARTIFACTS");
	// An empty variable counts as unset.
	std::string path = dir != nullptr && dir[0] != '\0' ? dir : "/tmp/klapo-test-artifacts";
	mkdir(path.c_str(), 0755);
	// Tests run in parallel, each in its own process: each writes into a folder of its own.
	const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
	// Outside a running test, as in suite set-up, there is no name to use and the shared folder is
	// returned.
	if (test == nullptr)
		return path;
	std::string name = std::string(test->test_suite_name()) + "." + test->name();
	// A slash would ask for nested folders that mkdir does not create: "Modes/Fade.Works/3"
	// becomes "Modes_Fade.Works_3".
	for (char& c : name) {
		if (c == '/')
			c = '_';  // parameterised names
	}
	path += "/" + name;
	mkdir(path.c_str(), 0755);
	return path;
}

headless::Image SolidImage(int32 width, int32 height, rgb_color color)
{
	headless::Image image;
	image.width = width;
	image.height = height;
	image.pixels.assign((size_t)width * height, color);
	return image;
}

::testing::AssertionResult ImageMatches(const headless::Image& actual,
	const headless::Image& expected, const std::string& name)
{
	// Must come first, since the loop reads expected at coordinates taken from actual's size.
	if (actual.width != expected.width || actual.height != expected.height) {
		return ::testing::AssertionFailure() << name << ": size " << actual.width << "x"
			<< actual.height << ", expected " << expected.width << "x" << expected.height;
	}
	int32 wrong = 0;
	std::ostringstream first;
	for (int32 y = 0; y < actual.height; y++) {
		for (int32 x = 0; x < actual.width; x++) {
			if (SameColor(actual.At(x, y), expected.At(x, y)))
				continue;
			// Only the first five are spelled out, but wrong goes on counting for the total.
			if (wrong < 5) {
				first << " (" << x << ", " << y << ") is " << ColorString(actual.At(x, y))
					<< " not " << ColorString(expected.At(x, y)) << ";";
			}
			wrong++;
		}
	}
	if (wrong == 0)
		return ::testing::AssertionSuccess();
	std::string base = ArtifactDir() + "/" + name;
	headless::WritePNG(actual, (base + "-actual.png").c_str());
	headless::WritePNG(expected, (base + "-expected.png").c_str());
	return ::testing::AssertionFailure() << name << ": " << wrong << " wrong pixels:"
		<< first.str() << " images in " << base << "-{actual,expected}.png";
}

::testing::AssertionResult RectMatches(BWindow* window, BRect rect,
	const headless::Image& expected, const std::string& name)
{
	headless::Image actual;
	if (headless::ReadPixels(window, rect, &actual) != B_OK)
		return ::testing::AssertionFailure() << name << ": cannot read the window";
	return ImageMatches(actual, expected, name);
}

::testing::AssertionResult RectHasColor(BWindow* window, BRect rect, rgb_color expected,
	const std::string& name)
{
	headless::Image actual;
	if (headless::ReadPixels(window, rect, &actual) != B_OK)
		return ::testing::AssertionFailure() << name << ": cannot read the window";
	// The expected picture takes its size from what was read, so only colours can differ here.
	return ImageMatches(actual, SolidImage(actual.width, actual.height, expected), name);
}

// Returns -1 when the window cannot be read, which keeps a failed read apart from a count of zero.
int32 CountColor(BWindow* window, BRect rect, rgb_color color)
{
	headless::Image image;
	if (headless::ReadPixels(window, rect, &image) != B_OK)
		return -1;
	int32 count = 0;
	for (rgb_color c : image.pixels)
		count += SameColor(c, color) ? 1 : 0;
	return count;
}

}  // namespace testsupport
