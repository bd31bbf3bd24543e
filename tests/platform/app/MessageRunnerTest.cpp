// Message runners: counted and endless posting, and stopping on delete from any thread.
#include <Looper.h>
#include <Message.h>
#include <MessageRunner.h>
#include <Messenger.h>

#include "../kernel/Deadline.h"
#include "WaitFor.h"

#include <atomic>

namespace {

constexpr uint32 kTick = 2000;
constexpr uint32 kDeleteRunner = 2001;
constexpr uint32 kMarker = 2002;

class TickLooper : public BLooper {
public:
	TickLooper() : BLooper("ticks") {}
	void MessageReceived(BMessage* message) override
	{
		if (message->what == kTick)
			ticks++;
		if (message->what == kMarker)
			markers++;
		if (message->what == kDeleteRunner) {
			// From the target's own thread, while the runner may be posting to us.
			delete runner;
			runner = nullptr;
			ticksAtDelete = ticks.load();
			deletedInHandler = true;
		}
	}
	// Any thread: returns once every message queued before this call has been handled.
	bool Drain()
	{
		int before = markers.load();
		PostMessage(kMarker);
		return testsupport::WaitFor([&] { return markers.load() > before; });
	}

	std::atomic<int> ticks{0};
	std::atomic<int> markers{0};
	std::atomic<int> ticksAtDelete{-1};
	std::atomic<bool> deletedInHandler{false};
	BMessageRunner* runner = nullptr;
};

void QuitLooper(BLooper* looper)
{
	RUN_WITHIN(2000, [&] { looper->Lock(); looper->Quit(); });
}

// Returns once `intervals` intervals have passed as a second runner with the same interval sees
// them: time enough for a post that should not come to show up, however loaded the machine.
bool LetIntervalsPass(bigtime_t interval, int intervals)
{
	auto* witness = new TickLooper;
	witness->Run();
	BMessage tick(kTick);
	bool passed;
	{
		BMessageRunner runner(BMessenger(witness), &tick, interval, intervals);
		passed = testsupport::WaitFor([&] { return witness->ticks.load() >= intervals; });
	}
	QuitLooper(witness);
	return passed;
}

}  // namespace

TEST(MessageRunner, PostsCountCopiesAtTheInterval)
{
	auto* looper = new TickLooper;
	looper->Run();
	BMessage tick(kTick);
	bigtime_t start = system_time();
	BMessageRunner runner(BMessenger(looper), &tick, 10000, 5);
	ASSERT_EQ(runner.InitCheck(), B_OK);
	ASSERT_TRUE(testsupport::WaitFor([&] { return looper->ticks.load() >= 5; }));
	EXPECT_GE(system_time() - start, 5 * 10000);
	// Once its count is used up it posts no more.
	bigtime_t interval = 0;
	int32 count = -2;
	ASSERT_TRUE(testsupport::WaitFor([&] {
		return runner.GetInfo(&interval, &count) == B_OK && count == 0;
	}));
	EXPECT_EQ(interval, 10000);
	ASSERT_TRUE(LetIntervalsPass(10000, 3));
	ASSERT_TRUE(looper->Drain());
	EXPECT_EQ(looper->ticks.load(), 5);
	QuitLooper(looper);
}

TEST(MessageRunner, RefusesBadArguments)
{
	BMessage tick(kTick);
	BMessenger nowhere;
	EXPECT_EQ(BMessageRunner(nowhere, nullptr, 1000).InitCheck(), B_BAD_VALUE);
	EXPECT_EQ(BMessageRunner(nowhere, &tick, 0).InitCheck(), B_BAD_VALUE);
	EXPECT_EQ(BMessageRunner(nowhere, &tick, 1000, 0).InitCheck(), B_BAD_VALUE);
	// A target that does not exist is not an error: the posts just go nowhere.
	BMessageRunner toNowhere(nowhere, &tick, 1000);
	EXPECT_EQ(toNowhere.InitCheck(), B_OK);
	EXPECT_TRUE(LetIntervalsPass(1000, 5));
}

TEST(MessageRunner, DeletingStopsItForGood)
{
	auto* looper = new TickLooper;
	looper->Run();
	BMessage tick(kTick);
	auto* runner = new BMessageRunner(BMessenger(looper), &tick, 2000);
	ASSERT_TRUE(testsupport::WaitFor([&] { return looper->ticks.load() >= 5; }));
	RUN_WITHIN(2000, [&] { delete runner; });
	// Let anything already queued drain, then nothing more may arrive.
	ASSERT_TRUE(looper->Drain());
	int after = looper->ticks.load();
	ASSERT_TRUE(LetIntervalsPass(2000, 20));
	ASSERT_TRUE(looper->Drain());
	EXPECT_EQ(looper->ticks.load(), after) << "the runner kept posting after its deletion";
	QuitLooper(looper);
}

TEST(MessageRunner, DeletingFromTheTargetsOwnThreadDoesNotDeadlock)
{
	for (int round = 0; round < 20; round++) {
		auto* looper = new TickLooper;
		looper->Run();
		BMessage tick(kTick);
		looper->Lock();
		looper->runner = new BMessageRunner(BMessenger(looper), &tick, 500);
		looper->Unlock();
		ASSERT_TRUE(testsupport::WaitFor([&] { return looper->ticks.load() >= 2; }));
		looper->PostMessage(kDeleteRunner);
		ASSERT_TRUE(testsupport::WaitFor([&] { return looper->deletedInHandler.load(); }));
		// Ticks queued before the delete still arrive; after the queue has drained, none.
		ASSERT_TRUE(looper->Drain());
		int drained = looper->ticks.load();
		ASSERT_TRUE(LetIntervalsPass(500, 10));
		ASSERT_TRUE(looper->Drain());
		EXPECT_EQ(looper->ticks.load(), drained);
		QuitLooper(looper);
	}
}

TEST(MessageRunner, OutlivingItsTargetIsHarmless)
{
	auto* looper = new TickLooper;
	looper->Run();
	BMessage tick(kTick);
	BMessageRunner runner(BMessenger(looper), &tick, 1000);
	ASSERT_TRUE(testsupport::WaitFor([&] { return looper->ticks.load() >= 2; }));
	QuitLooper(looper);
	ASSERT_TRUE(LetIntervalsPass(1000, 10));  // posts to a gone target fail quietly
	EXPECT_EQ(runner.SetInterval(2000), B_OK);
	EXPECT_EQ(runner.SetInterval(0), B_BAD_VALUE);
}
