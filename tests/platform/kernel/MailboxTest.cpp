// The one-slot thread mailbox: blocking send while full, blocking receive, and no hang when the
// receiver is gone.
#include <OS.h>

#include "Deadline.h"
#include "WaitFor.h"

#include <atomic>
#include <cstring>
#include <thread>

namespace {

// A thread that waits for `go`, then takes `count` codes and records them.
struct Receiver {
	std::atomic<bool> go{false};
	std::atomic<int> taken{0};
	int32 codes[8] = {};
	thread_id senders[8] = {};
	int count = 1;

	static int32 Main(void* data)
	{
		auto* self = static_cast<Receiver*>(data);
		while (!self->go.load())
			snooze(1000);
		for (int i = 0; i < self->count; i++) {
			self->codes[i] = receive_data(&self->senders[i], nullptr, 0);
			self->taken++;
		}
		return 7;
	}
};

}  // namespace

TEST(Mailbox, SendBlocksWhileTheSlotIsFullAndReceiveEmptiesIt)
{
	Receiver receiver;
	receiver.count = 2;
	thread_id thread = spawn_thread(Receiver::Main, "receiver", B_NORMAL_PRIORITY, &receiver);
	ASSERT_GT(thread, 0);
	ASSERT_EQ(resume_thread(thread), B_OK);

	EXPECT_EQ(send_data(thread, 333, nullptr, 0), B_OK);  // an empty slot takes it at once
	EXPECT_TRUE(has_data(thread));

	std::atomic<bool> secondDone{false};
	std::thread second([&] {
		EXPECT_EQ(send_data(thread, 999, nullptr, 0), B_OK);
		secondDone = true;
	});
	snooze(100000);
	EXPECT_FALSE(secondDone.load()) << "send_data returned while the slot was still full";
	EXPECT_EQ(receiver.taken.load(), 0);

	receiver.go = true;
	RUN_WITHIN(2000, [&] { second.join(); });
	status_t exitValue = 0;
	RUN_WITHIN(2000, [&] { EXPECT_EQ(wait_for_thread(thread, &exitValue), B_OK); });
	EXPECT_EQ(exitValue, 7);
	EXPECT_EQ(receiver.codes[0], 333);
	EXPECT_EQ(receiver.codes[1], 999);
	EXPECT_EQ(receiver.senders[0], find_thread(nullptr));
}

TEST(Mailbox, ReceiveWaitsForDataAndCopiesTheBuffer)
{
	struct Result {
		int32 code = 0;
		thread_id sender = 0;
		char text[4] = {};
		std::atomic<bool> done{false};
	} result;
	thread_id thread = spawn_thread([](void* data) -> int32 {
		auto* r = static_cast<Result*>(data);
		r->code = receive_data(&r->sender, r->text, 3);  // smaller than what is sent
		r->done = true;
		return 0;
	}, "receive", B_NORMAL_PRIORITY, &result);
	resume_thread(thread);
	snooze(50000);
	EXPECT_FALSE(result.done.load()) << "receive_data returned with an empty slot";
	EXPECT_FALSE(has_data(thread));

	ASSERT_EQ(send_data(thread, 42, "hello", 6), B_OK);
	RUN_WITHIN(2000, [&] { wait_for_thread(thread, nullptr); });
	EXPECT_EQ(result.code, 42);
	EXPECT_EQ(result.sender, find_thread(nullptr));
	EXPECT_EQ(std::string(result.text, 3), "hel");
	EXPECT_EQ(result.text[3], '\0');
}

TEST(Mailbox, SendToAThreadThatHasEndedFailsInsteadOfHanging)
{
	// Ended but not yet collected by wait_for_thread.
	std::atomic<bool> ended{false};
	thread_id quick = spawn_thread([](void* flag) -> int32 {
		static_cast<std::atomic<bool>*>(flag)->store(true);
		return 0;
	}, "quick", B_NORMAL_PRIORITY, &ended);
	resume_thread(quick);
	ASSERT_TRUE(testsupport::WaitFor([&] { return ended.load(); }));
	RUN_WITHIN(2000, [&] {
		// The first send may still fit the slot if the thread's end is not yet recorded; the
		// second one must fail rather than wait for a reader that will never come.
		status_t first = send_data(quick, 1, nullptr, 0);
		status_t second = send_data(quick, 2, nullptr, 0);
		EXPECT_TRUE(first == B_BAD_THREAD_ID || second == B_BAD_THREAD_ID);
	});

	// Blocked on a full slot when the thread ends.
	thread_id sleeper = spawn_thread([](void*) -> int32 {
		snooze(150000);
		return 0;
	}, "sleeper", B_NORMAL_PRIORITY, nullptr);
	ASSERT_EQ(send_data(sleeper, 333, nullptr, 0), B_OK);  // fills the slot before it even runs
	resume_thread(sleeper);
	RUN_WITHIN(3000, [&] { EXPECT_EQ(send_data(sleeper, 999, nullptr, 0), B_BAD_THREAD_ID); });

	// Collected, and ids that never existed.
	wait_for_thread(sleeper, nullptr);
	EXPECT_EQ(send_data(sleeper, 1, nullptr, 0), B_BAD_THREAD_ID);
	EXPECT_EQ(send_data(0x7ffffff0, 1, nullptr, 0), B_BAD_THREAD_ID);
	EXPECT_FALSE(has_data(0x7ffffff0));
}

TEST(Mailbox, PulseAndStopHandshake)
{
	// The player's pattern: a stream of pulses, then a stop code that ends the receiver.
	struct Counter {
		std::atomic<int> pulses{0};
	} counter;
	thread_id sound = spawn_thread([](void* data) -> int32 {
		auto* c = static_cast<Counter*>(data);
		while (receive_data(nullptr, nullptr, 0) == 333)
			c->pulses++;
		return 0;
	}, "sound", B_URGENT_PRIORITY, &counter);
	resume_thread(sound);
	RUN_WITHIN(5000, [&] {
		for (int i = 0; i < 2000; i++)
			ASSERT_EQ(send_data(sound, 333, nullptr, 0), B_OK);
		ASSERT_EQ(send_data(sound, 999, nullptr, 0), B_OK);
		wait_for_thread(sound, nullptr);
	});
	EXPECT_EQ(counter.pulses.load(), 2000);
}

TEST(Mailbox, WaitForDataEndsWhenACodeArrivesAndLeavesItInTheSlot)
{
	// Long enough that only the code can end the wait within the deadline.
	thread_id waiter = spawn_thread([](void*) -> int32 {
		if (!wait_for_data(60000000))
			return -1;
		return receive_data(nullptr, nullptr, 0);
	}, "waiter", B_NORMAL_PRIORITY, nullptr);
	resume_thread(waiter);
	status_t exitValue = 0;
	RUN_WITHIN(5000, [&] {
		ASSERT_EQ(send_data(waiter, 999, nullptr, 0), B_OK);
		EXPECT_EQ(wait_for_thread(waiter, &exitValue), B_OK);
	});
	EXPECT_EQ(exitValue, 999);

	// Without a code it returns false once the time is up.
	thread_id idle = spawn_thread([](void*) -> int32 { return wait_for_data(1000) ? 1 : 0; },
		"idle", B_NORMAL_PRIORITY, nullptr);
	resume_thread(idle);
	RUN_WITHIN(5000, [&] { EXPECT_EQ(wait_for_thread(idle, &exitValue), B_OK); });
	EXPECT_EQ(exitValue, 0);
}
