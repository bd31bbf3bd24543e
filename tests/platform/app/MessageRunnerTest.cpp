// Message runners: counted and endless posting, and stopping on delete from any thread.
#include <Looper.h>
#include <Message.h>
#include <MessageRunner.h>
#include <Messenger.h>

#include "../kernel/Deadline.h"

#include <atomic>

namespace {

constexpr uint32 kTick = 2000;
constexpr uint32 kDeleteRunner = 2001;

class TickLooper : public BLooper {
public:
	TickLooper() : BLooper("ticks") {}
	void MessageReceived(BMessage* message) override
	{
		if (message->what == kTick)
			ticks++;
		if (message->what == kDeleteRunner) {
			// From the target's own thread, while the runner may be posting to us.
			delete runner;
			runner = NULL;
			ticksAtDelete = ticks.load();
			deletedInHandler = true;
		}
	}
	std::atomic<int> ticks{0};
	std::atomic<int> ticksAtDelete{-1};
	std::atomic<bool> deletedInHandler{false};
	BMessageRunner* runner = NULL;
};

}  // namespace

TEST(MessageRunner, PostsCountCopiesAtTheInterval)
{
	auto* looper = new TickLooper;
	looper->Run();
	BMessage tick(kTick);
	bigtime_t start = system_time();
	BMessageRunner runner(BMessenger(looper), &tick, 10000, 5);
	ASSERT_EQ(runner.InitCheck(), B_OK);
	while (looper->ticks.load() < 5 && system_time() - start < 2000000)
		snooze(1000);
	EXPECT_GE(system_time() - start, 5 * 10000);
	snooze(50000);
	EXPECT_EQ(looper->ticks.load(), 5);
	bigtime_t interval = 0;
	int32 count = -2;
	EXPECT_EQ(runner.GetInfo(&interval, &count), B_OK);
	EXPECT_EQ(interval, 10000);
	EXPECT_EQ(count, 0);
	RUN_WITHIN(2000, [&] { looper->Lock(); looper->Quit(); });
}

TEST(MessageRunner, RefusesBadArguments)
{
	BMessage tick(kTick);
	BMessenger nowhere;
	EXPECT_EQ(BMessageRunner(nowhere, NULL, 1000).InitCheck(), B_BAD_VALUE);
	EXPECT_EQ(BMessageRunner(nowhere, &tick, 0).InitCheck(), B_BAD_VALUE);
	EXPECT_EQ(BMessageRunner(nowhere, &tick, 1000, 0).InitCheck(), B_BAD_VALUE);
	// A target that does not exist is not an error: the posts just go nowhere.
	BMessageRunner toNowhere(nowhere, &tick, 1000);
	EXPECT_EQ(toNowhere.InitCheck(), B_OK);
	snooze(5000);
}

TEST(MessageRunner, DeletingStopsItForGood)
{
	auto* looper = new TickLooper;
	looper->Run();
	BMessage tick(kTick);
	auto* runner = new BMessageRunner(BMessenger(looper), &tick, 2000);
	RUN_WITHIN(2000, [&] {
		while (looper->ticks.load() < 5)
			snooze(1000);
	});
	RUN_WITHIN(2000, [&] { delete runner; });
	// Let anything already queued drain, then nothing more may arrive.
	snooze(20000);
	int after = looper->ticks.load();
	snooze(50000);
	EXPECT_EQ(looper->ticks.load(), after) << "the runner kept posting after its deletion";
	RUN_WITHIN(2000, [&] { looper->Lock(); looper->Quit(); });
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
		snooze(3000);
		looper->PostMessage(kDeleteRunner);
		RUN_WITHIN(3000, [&] {
			while (!looper->deletedInHandler.load())
				snooze(500);
		});
		// Ticks queued before the delete still arrive; after the queue has drained, none.
		snooze(20000);
		int drained = looper->ticks.load();
		snooze(10000);
		EXPECT_EQ(looper->ticks.load(), drained);
		RUN_WITHIN(2000, [&] { looper->Lock(); looper->Quit(); });
	}
}

TEST(MessageRunner, OutlivingItsTargetIsHarmless)
{
	auto* looper = new TickLooper;
	looper->Run();
	BMessage tick(kTick);
	BMessageRunner runner(BMessenger(looper), &tick, 1000);
	snooze(5000);
	RUN_WITHIN(2000, [&] { looper->Lock(); looper->Quit(); });
	snooze(10000);  // posts to a gone target fail quietly
	EXPECT_EQ(runner.SetInterval(2000), B_OK);
	EXPECT_EQ(runner.SetInterval(0), B_BAD_VALUE);
}
