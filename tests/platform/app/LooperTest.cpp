// Loopers: delivery, targets, quitting, deletion, the lock, the bounded queue and messengers.
#include <AppDefs.h>
#include <Handler.h>
#include <Looper.h>
#include <Message.h>
#include <Messenger.h>

#include "../kernel/Deadline.h"
#include "WaitFor.h"

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr uint32 kHello = 1000;
constexpr uint32 kBlock = 1001;

// Records what it receives; optionally refuses to quit; reports its own deletion.
class RecordingLooper : public BLooper {
public:
	explicit RecordingLooper(std::atomic<bool>* deleted = nullptr, int32 capacity = 200)
		: BLooper("recording", B_NORMAL_PRIORITY, capacity), fDeleted(deleted)
	{
	}
	~RecordingLooper() override
	{
		if (fDeleted != nullptr)
			fDeleted->store(true);
	}

	void MessageReceived(BMessage* message) override
	{
		if (message->what == kBlock) {
			blocked = true;
			while (!release.load())
				snooze(1000);
		}
		std::lock_guard<std::mutex> lock(mutex);
		codes.push_back(message->what);
		values.push_back(message->GetInt32("value", -1));
		threads.push_back(find_thread(nullptr));
	}
	bool QuitRequested() override
	{
		quitAsked++;
		return allowQuit.load();
	}

	size_t Count()
	{
		std::lock_guard<std::mutex> lock(mutex);
		return codes.size();
	}
	bool WaitFor(size_t count)
	{
		return testsupport::WaitFor([&] { return Count() >= count; });
	}

	std::mutex mutex;
	std::vector<uint32> codes;
	std::vector<int32> values;
	std::vector<thread_id> threads;
	std::atomic<int> quitAsked{0};
	std::atomic<bool> allowQuit{true};
	std::atomic<bool> release{false};
	std::atomic<bool> blocked{false};  // its thread waits in a kBlock for `release`

private:
	std::atomic<bool>* fDeleted;
};

class RecordingHandler : public BHandler {
public:
	RecordingHandler() : BHandler("handler") {}
	void MessageReceived(BMessage* message) override { received.push_back(message->what); }
	std::vector<uint32> received;  // read only with the looper locked
};

// Lock() through a pointer that may dangle, as code keeping a plain pointer to a looper does.
// UBSan's vptr check would flag the member call itself, before Lock can look the pointer up;
// what this shows is that Lock touches no freed memory (ASan).
__attribute__((no_sanitize("vptr"))) bool LockThroughPointer(BLooper* looper)
{
	return looper->Lock();
}

bool WaitUntil(const std::atomic<bool>& flag)
{
	return testsupport::WaitFor([&] { return flag.load(); });
}

}  // namespace

TEST(Looper, DeliversCopiesInOrderOnItsOwnThread)
{
	std::atomic<bool> deleted{false};
	auto* looper = new RecordingLooper(&deleted);
	thread_id thread = looper->Run();
	ASSERT_GT(thread, 0);
	EXPECT_EQ(looper->Thread(), thread);

	BMessage message(kHello);
	for (int32 i = 0; i < 50; i++) {
		message.MakeEmpty();
		message.AddInt32("value", i);
		ASSERT_EQ(looper->PostMessage(&message), B_OK);  // the looper gets a copy
	}
	message.AddInt32("value", 999);  // changing ours afterwards does not reach it
	ASSERT_TRUE(looper->WaitFor(50));
	ASSERT_TRUE(looper->Lock());
	for (int32 i = 0; i < 50; i++) {
		EXPECT_EQ(looper->values[i], i);
		EXPECT_EQ(looper->threads[i], thread);
	}
	looper->Unlock();
	RUN_WITHIN(2000, [&] { looper->Quit(); });
	EXPECT_TRUE(deleted.load());
	EXPECT_FALSE(BLooper::IsAlive(looper));
}

TEST(Looper, MessagesForAHandlerReachItAndOthersAreRefused)
{
	auto* looper = new RecordingLooper;
	auto* handler = new RecordingHandler;
	RecordingHandler stranger;
	looper->AddHandler(handler);
	EXPECT_EQ(handler->Looper(), looper);
	looper->Run();

	EXPECT_EQ(looper->PostMessage(kHello, handler), B_OK);
	EXPECT_EQ(looper->PostMessage(kHello, &stranger), B_MISMATCHED_VALUES);
	BMessenger toHandler(handler);
	EXPECT_EQ(toHandler.SendMessage(kHello + 1), B_OK);
	looper->PostMessage(kHello + 2);  // to the looper itself
	ASSERT_TRUE(looper->WaitFor(1));

	ASSERT_TRUE(looper->Lock());
	EXPECT_EQ(handler->received, (std::vector<uint32>{kHello, kHello + 1}));
	EXPECT_EQ(looper->codes, (std::vector<uint32>{kHello + 2}));

	// A handler removed while its message waits: the message is dropped, not delivered to
	// freed memory.
	looper->PostMessage(kBlock);
	looper->PostMessage(kHello, handler);
	looper->RemoveHandler(handler);
	delete handler;
	looper->release = true;
	looper->Unlock();
	ASSERT_TRUE(looper->WaitFor(2));
	RUN_WITHIN(2000, [&] { looper->Lock(), looper->Quit(); });
}

TEST(Looper, PreferredHandlerGetsUntargetedMessagesButNotQuitRequests)
{
	std::atomic<bool> deleted{false};
	auto* looper = new RecordingLooper(&deleted);
	auto* handler = new RecordingHandler;
	looper->AddHandler(handler);
	looper->SetPreferredHandler(handler);
	EXPECT_EQ(looper->PreferredHandler(), handler);
	looper->Run();
	looper->PostMessage(kHello);
	looper->PostMessage(B_QUIT_REQUESTED);
	ASSERT_TRUE(WaitUntil(deleted));
	EXPECT_EQ(handler->received, (std::vector<uint32>{kHello}));
	delete handler;
}

TEST(Looper, QuitRequestedDecidesAndAnAgreeingLooperDeletesItself)
{
	std::atomic<bool> deleted{false};
	auto* looper = new RecordingLooper(&deleted);
	looper->allowQuit = false;
	looper->Run();
	looper->PostMessage(B_QUIT_REQUESTED);
	looper->PostMessage(kHello);
	ASSERT_TRUE(looper->WaitFor(1));
	EXPECT_EQ(looper->quitAsked.load(), 1);
	EXPECT_FALSE(deleted.load());
	EXPECT_TRUE(BLooper::IsAlive(looper));

	looper->allowQuit = true;
	BMessenger messenger(looper);
	EXPECT_TRUE(messenger.IsValid());
	messenger.SendMessage(B_QUIT_REQUESTED);
	ASSERT_TRUE(WaitUntil(deleted));

	// Gone: Lock fails without touching freed memory, and messengers refuse to post.
	EXPECT_FALSE(LockThroughPointer(looper));
	EXPECT_EQ(BLooper::LockIfAlive(looper, 1000), B_BAD_VALUE);
	EXPECT_EQ(BLooper::ThreadOf(looper), B_BAD_VALUE);
	EXPECT_FALSE(messenger.IsValid());
	EXPECT_FALSE(messenger.LockTarget());
	EXPECT_EQ(messenger.SendMessage(kHello), B_BAD_PORT_ID);
}

TEST(Looper, LockIsRecursiveAndExclusive)
{
	auto* looper = new RecordingLooper;
	looper->Run();
	ASSERT_TRUE(looper->Lock());
	ASSERT_TRUE(looper->Lock());
	EXPECT_TRUE(looper->IsLocked());
	EXPECT_EQ(looper->CountLocks(), 2);
	EXPECT_EQ(looper->LockingThread(), find_thread(nullptr));

	RUN_WITHIN(2000, [&] {
		EXPECT_FALSE(looper->IsLocked());
		EXPECT_EQ(looper->LockWithTimeout(50000), B_TIMED_OUT);
	});
	// The loop cannot dispatch while we hold the lock: it has taken the message from the queue
	// and waits for the lock.
	looper->PostMessage(kHello);
	ASSERT_TRUE(testsupport::WaitFor([&] { return looper->CountQueuedMessages() == 0; }));
	EXPECT_EQ(looper->Count(), 0u);

	looper->Unlock();
	looper->Unlock();
	EXPECT_FALSE(looper->IsLocked());
	ASSERT_TRUE(looper->WaitFor(1));
	RUN_WITHIN(2000, [&] { EXPECT_EQ(looper->LockWithTimeout(1000000), B_OK); looper->Quit(); });
}

TEST(Looper, WaitersForTheLockGiveUpWhenTheLooperIsDeleted)
{
	std::atomic<bool> deleted{false};
	auto* looper = new RecordingLooper(&deleted);
	looper->Run();
	looper->PostMessage(kBlock);  // the looper thread holds its lock while blocked
	ASSERT_TRUE(WaitUntil(looper->blocked));
	std::atomic<int> failed{0};
	std::atomic<int> locking{0};
	std::vector<std::thread> waiters;
	for (int i = 0; i < 4; i++) {
		waiters.emplace_back([&] {
			locking++;
			if (!LockThroughPointer(looper))
				failed++;
			else
				looper->Unlock();  // got in before the quit: fine too
		});
	}
	ASSERT_TRUE(testsupport::WaitFor([&] { return locking.load() == 4; }));
	looper->PostMessage(B_QUIT_REQUESTED);
	looper->release = true;
	RUN_WITHIN(3000, [&] {
		for (std::thread& waiter : waiters)
			waiter.join();
	});
	EXPECT_TRUE(WaitUntil(deleted));
	EXPECT_FALSE(LockThroughPointer(looper));
}

TEST(Looper, QuitFromAnotherThreadReturnsOnceTheLooperIsGone)
{
	std::atomic<bool> deleted{false};
	auto* looper = new RecordingLooper(&deleted);
	looper->Run();
	for (int i = 0; i < 20; i++)
		looper->PostMessage(kHello);
	RUN_WITHIN(2000, [&] {
		ASSERT_TRUE(looper->Lock());
		ASSERT_TRUE(looper->Lock());  // recursive holds are all released by Quit
		looper->Quit();
	});
	EXPECT_TRUE(deleted.load());

	// A looper that never ran is deleted by Quit at once.
	std::atomic<bool> idleDeleted{false};
	auto* idle = new RecordingLooper(&idleDeleted);
	idle->Quit();  // on the creating thread, which still holds the first lock
	EXPECT_TRUE(idleDeleted.load());
}

TEST(Looper, ConcurrentQuitRequestsLocksAndPostsDoNotRace)
{
	// Many loopers told to quit from several sides at once, while other threads lock and post
	// to them: no crash, no use after free (ASan/TSan builds), no deadlock.
	constexpr int kLoopers = 60;
	std::vector<std::atomic<bool>> deleted(kLoopers);
	std::vector<RecordingLooper*> loopers;
	std::vector<BMessenger> messengers;
	for (int i = 0; i < kLoopers; i++) {
		deleted[i] = false;
		loopers.push_back(new RecordingLooper(&deleted[i]));
		loopers.back()->Run();
		messengers.emplace_back(loopers.back());
	}
	RUN_WITHIN(20000, [&] {
		std::vector<std::thread> threads;
		threads.emplace_back([&] {
			for (int i = 0; i < kLoopers; i += 2)
				messengers[i].SendMessage(B_QUIT_REQUESTED);
		});
		threads.emplace_back([&] {
			for (int i = 0; i < kLoopers; i++) {
				if (LockThroughPointer(loopers[i]))
					loopers[i]->Quit();
			}
		});
		for (int t = 0; t < 3; t++) {
			threads.emplace_back([&] {
				for (int round = 0; round < 20; round++) {
					for (int i = 0; i < kLoopers; i++) {
						messengers[i].SendMessage(kHello);
						if (BLooper::LockIfAlive(loopers[i], 1000) == B_OK)
							loopers[i]->Unlock();
					}
				}
			});
		}
		for (std::thread& thread : threads)
			thread.join();
	});
	for (int i = 0; i < kLoopers; i++) {
		EXPECT_TRUE(WaitUntil(deleted[i])) << i;
		EXPECT_FALSE(BLooper::IsAlive(loopers[i]));
	}
}

TEST(Looper, FullQueueRefusesInsteadOfGrowingButStillTakesQuit)
{
	std::atomic<bool> deleted{false};
	auto* looper = new RecordingLooper(&deleted, 10);
	looper->Run();
	looper->PostMessage(kBlock);
	ASSERT_TRUE(WaitUntil(looper->blocked));
	int accepted = 0;
	RUN_WITHIN(2000, [&] {
		for (int i = 0; i < 100; i++)
			accepted += looper->PostMessage(kHello) == B_OK;
		EXPECT_EQ(looper->PostMessage(kHello), B_WOULD_BLOCK);
		EXPECT_EQ(looper->PostMessage(B_QUIT_REQUESTED), B_OK);
	});
	EXPECT_EQ(accepted, 10);
	EXPECT_EQ(looper->CountQueuedMessages(), 11);
	looper->release = true;
	EXPECT_TRUE(WaitUntil(deleted));
}

TEST(Looper, PostMessageReplacingCoalescesAWaitingMessage)
{
	auto* looper = new RecordingLooper;
	auto* handler = new RecordingHandler;
	looper->AddHandler(handler);
	looper->Run();
	looper->PostMessage(kBlock);
	ASSERT_TRUE(WaitUntil(looper->blocked));
	// From the looper or through a messenger to it alike (the cursors' way).
	const BMessenger messenger(nullptr, looper);
	for (int32 i = 0; i < 5; i++) {
		BMessage moved(B_MOUSE_MOVED);
		moved.AddInt32("value", i);
		if (i % 2 == 0)
			looper->PostMessageReplacing(&moved, nullptr);
		else
			EXPECT_EQ(messenger.SendMessageReplacing(&moved), B_OK);
	}
	BMessage other(B_MOUSE_MOVED);
	looper->PostMessageReplacing(&other, handler);  // another target: not coalesced
	EXPECT_EQ(looper->CountQueuedMessages(), 2);
	looper->release = true;
	ASSERT_TRUE(looper->WaitFor(2));
	ASSERT_TRUE(looper->Lock());
	EXPECT_EQ(looper->codes[1], B_MOUSE_MOVED);
	EXPECT_EQ(looper->values[1], 4);  // the latest one
	looper->RemoveHandler(handler);
	delete handler;
	looper->Unlock();
	RUN_WITHIN(2000, [&] { looper->Quit(); });
	BMessage late(B_MOUSE_MOVED);
	EXPECT_EQ(messenger.SendMessageReplacing(&late), B_BAD_PORT_ID);
}

TEST(Looper, MessengerTargetsAndErrors)
{
	status_t result = B_OK;
	RecordingHandler loose;
	BMessenger none(&loose, nullptr, &result);
	EXPECT_EQ(result, B_BAD_VALUE);
	EXPECT_FALSE(none.IsValid());
	EXPECT_EQ(none.SendMessage(kHello), B_BAD_PORT_ID);
	BMessenger empty;
	EXPECT_FALSE(empty.IsValid());

	auto* looper = new RecordingLooper;
	auto* other = new RecordingLooper;
	auto* handler = new RecordingHandler;
	looper->AddHandler(handler);
	BMessenger mismatched(handler, other, &result);
	EXPECT_EQ(result, B_MISMATCHED_VALUES);
	BMessenger good(handler, looper, &result);
	EXPECT_EQ(result, B_OK);
	BLooper* targetLooper = nullptr;
	EXPECT_EQ(good.Target(&targetLooper), handler);
	EXPECT_EQ(targetLooper, looper);
	EXPECT_TRUE(good == BMessenger(handler));
	looper->RemoveHandler(handler);
	delete handler;
	looper->Quit();  // never ran: deleted at once by their creator
	other->Quit();
}
