// Message runners: counted and endless posting, stopping on delete from any thread, and the
// target looper that keeps their schedules: busy, not yet running, waiting for a deadline.
#include <Looper.h>
#include <Message.h>
#include <MessageRunner.h>
#include <Messenger.h>

#include "../kernel/Deadline.h"
#include "WaitFor.h"

#include <array>
#include <atomic>

namespace {

constexpr uint32 kTick = 2000;
constexpr uint32 kDeleteRunner = 2001;
constexpr uint32 kMarker = 2002;
constexpr uint32 kBusy = 2003;

class TickLooper : public BLooper {
public:
	TickLooper() : BLooper("ticks") {}
	void MessageReceived(BMessage* message) override
	{
		if (message->what == kTick) {
			int tick = ticks.load();
			if (tick < (int)tickTimes.size())
				tickTimes[tick] = system_time();
			ticks++;
		}
		if (message->what == kMarker)
			markers++;
		if (message->what == kBusy) {
			busy = true;
			testsupport::WaitFor([&] { return !busy.load(); });
			freedAt = system_time();
		}
		if (message->what == kDeleteRunner) {
			// From the target's own thread, while the runner may be posting to us.
			bigtime_t start = system_time();
			testsupport::WaitFor([&] { return system_time() >= start + dueAfter; });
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
	bigtime_t dueAfter = 0;  // how long the delete handler waits first, so that a copy is due
	std::array<std::atomic<bigtime_t>, 8> tickTimes{};
	std::atomic<bool> busy{false};  // kBusy sets it and keeps the looper busy until it is cleared
	std::atomic<bigtime_t> freedAt{0};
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

// Once the queue has drained, no copy arrives over the next intervals.
void ExpectNoMoreCopies(TickLooper* looper, bigtime_t interval)
{
	ASSERT_TRUE(looper->Drain());
	int drained = looper->ticks.load();
	ASSERT_TRUE(LetIntervalsPass(interval, 10));
	ASSERT_TRUE(looper->Drain());
	EXPECT_EQ(looper->ticks.load(), drained) << "a copy arrived after the runner was deleted";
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

TEST(MessageRunner, DeletingWhileACopyIsDueStopsIt)
{
	constexpr bigtime_t kInterval = 1000;
	BMessage tick(kTick);
	// From the target's own thread, and from another while the target is held locked (a window
	// that waits for the deleting thread): neither may wait for the target's lock.
	for (bool ownThread : {true, false}) {
		SCOPED_TRACE(ownThread ? "own thread" : "target held locked");
		auto* looper = new TickLooper;
		looper->Run();
		looper->Lock();
		looper->runner = new BMessageRunner(BMessenger(looper), &tick, kInterval);
		looper->dueAfter = 3 * kInterval;
		looper->Unlock();
		ASSERT_TRUE(testsupport::WaitFor([&] { return looper->ticks.load() >= 2; }));
		if (ownThread) {
			looper->PostMessage(kDeleteRunner);
			ASSERT_TRUE(testsupport::WaitFor([&] { return looper->deletedInHandler.load(); }));
		} else {
			looper->Lock();
			bigtime_t locked = system_time();
			ASSERT_TRUE(testsupport::WaitFor([&] {
				return system_time() >= locked + 3 * kInterval;
			}));
			RUN_WITHIN(2000, [&] { delete looper->runner; });
			looper->runner = nullptr;
			looper->Unlock();
		}
		ExpectNoMoreCopies(looper, kInterval);
		QuitLooper(looper);
	}
}

TEST(MessageRunner, ABusyTargetGetsOneCopyForTheIntervalsItMissed)
{
	constexpr bigtime_t kInterval = 5000;
	auto* looper = new TickLooper;
	looper->Run();
	looper->PostMessage(kBusy);
	ASSERT_TRUE(testsupport::WaitFor([&] { return looper->busy.load(); }));
	BMessage tick(kTick);
	BMessageRunner runner(BMessenger(looper), &tick, kInterval);
	bigtime_t made = system_time();
	ASSERT_TRUE(testsupport::WaitFor([&] { return system_time() >= made + 5 * kInterval; }));
	looper->busy = false;
	ASSERT_TRUE(testsupport::WaitFor([&] { return looper->ticks.load() >= 3; }));
	// One copy at once, then one an interval: copy k comes no earlier than k intervals after
	// the target was free (a burst of the missed copies would all come at once).
	for (int k = 0; k < 3; k++)
		EXPECT_GE(looper->tickTimes[k] - looper->freedAt, k * kInterval) << "copy " << k;
	QuitLooper(looper);
}

TEST(MessageRunner, ChangesReachATargetThatWaitsForItsDeadline)
{
	auto* looper = new TickLooper;
	looper->Run();
	BMessage tick(kTick);
	// Waiting for a deadline an hour away: a shorter interval must take effect now.
	BMessageRunner slow(BMessenger(looper), &tick, 3600LL * 1000000);
	ASSERT_TRUE(looper->Drain());
	ASSERT_TRUE(LetIntervalsPass(1000, 3));  // the target is back in its wait by now
	ASSERT_EQ(slow.SetInterval(1000), B_OK);
	ASSERT_TRUE(testsupport::WaitFor([&] { return looper->ticks.load() >= 1; }));
	ASSERT_EQ(slow.SetCount(0), B_OK);
	ASSERT_TRUE(looper->Drain());

	// Used up, so the target waits with no deadline at all: a new count starts it again.
	int before = looper->ticks.load();
	int32 count = -2;
	ASSERT_EQ(slow.SetCount(2), B_OK);
	ASSERT_TRUE(testsupport::WaitFor([&] {
		return slow.GetInfo(nullptr, &count) == B_OK && count == 0;
	}));
	ASSERT_TRUE(looper->Drain());
	EXPECT_EQ(looper->ticks.load(), before + 2);
	QuitLooper(looper);
}

TEST(MessageRunner, ATargetThatRunsLaterGetsItsCopies)
{
	auto* looper = new TickLooper;  // locked by this thread until it runs
	BMessage tick(kTick);
	BMessageRunner runner(BMessenger(looper), &tick, 1000, 3);
	ASSERT_TRUE(LetIntervalsPass(1000, 3));  // its first copies are overdue when it starts
	looper->Run();
	ASSERT_TRUE(testsupport::WaitFor([&] { return looper->ticks.load() >= 3; }));
	QuitLooper(looper);
}
