// The looper locks keep one nesting order in checked builds: taking a lock at or below the rank
// of one the thread holds stops the program naming both, and a timed lock that gives up says
// who holds it and where that thread took it.
#include <Looper.h>
#include <LockRank.h>
#include <OS.h>

#include <gtest/gtest.h>

#include <semaphore>
#include <string>

namespace {

// A looper that never runs: its creator's first hold is let go at once, so each test starts
// holding nothing.
BLooper* MakeLooper(int32 rank, const char* name)
{
	auto* looper = new BLooper(name);
	looper->SetLockRank(rank, name);
	looper->Unlock();
	return looper;
}

#if KLAPO_CHECKS

TEST(LockRank, TakingALockOutOfOrderStopsTheProgramNamingBoth)
{
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	struct Case {
		const char* what;
		int32 heldRank;
		int32 takenRank;
		const char* message;
	};
	const Case cases[] = {
		{"lower", kLockRankMainWindow, kLockRankApplication,
			"\"taken\" \\(rank 10\\) taken while holding \"held\" \\(rank 20, taken at "
			".*LockRankTest.cpp"},
		{"equal", kLockRankWindow, kLockRankWindow,
			"\"taken\" \\(rank 40\\) taken while holding \"held\" \\(rank 40"},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.what);
		BLooper* held = MakeLooper(c.heldRank, "held");
		BLooper* taken = MakeLooper(c.takenRank, "taken");
		EXPECT_DEATH({
			held->Lock();
			taken->Lock();
		}, c.message);
		delete held;
		delete taken;
	}
}

TEST(LockRank, LocksTakenInRankOrderAndTakenAgainPass)
{
	BLooper* application = MakeLooper(kLockRankApplication, "application");
	BLooper* window = MakeLooper(kLockRankMainWindow, "main window");
	BLooper* alert = MakeLooper(kLockRankAlert, "alert");
	ASSERT_TRUE(application->Lock());
	ASSERT_TRUE(window->Lock());
	// A recursive hold is no new lock; nor is a lock let go and taken again.
	ASSERT_TRUE(application->Lock());
	application->Unlock();
	window->Unlock();
	ASSERT_TRUE(window->Lock());
	ASSERT_TRUE(alert->Lock());
	alert->Unlock();
	window->Unlock();
	application->Unlock();
	// Holding nothing now, the lowest rank may come after the highest.
	ASSERT_TRUE(alert->Lock());
	alert->Unlock();
	ASSERT_TRUE(application->Lock());
	application->Unlock();
	delete application;
	delete window;
	delete alert;
}

// A thread of the kit's own, so that it has a name to be reported by.
struct Holder {
	explicit Holder(BLooper* looper) : looper(looper) {}
	BLooper* looper;
	std::binary_semaphore held{0};
	std::binary_semaphore release{0};
	int line = 0;
};

TEST(LockRank, ATimedLockThatGivesUpSaysWhoHoldsIt)
{
	BLooper* looper = MakeLooper(kLockRankLooper, "busy looper");
	Holder holder(looper);
	thread_id thread = spawn_thread([](void* data) -> int32 {
		auto* holding = static_cast<Holder*>(data);
		holding->line = __LINE__ + 1;
		holding->looper->Lock();
		holding->held.release();
		holding->release.acquire();
		holding->looper->Unlock();
		return 0;
	}, "wedged holder", B_NORMAL_PRIORITY, &holder);
	ASSERT_GE(thread, 0);
	ASSERT_EQ(resume_thread(thread), B_OK);
	holder.held.acquire();

	testing::internal::CaptureStderr();
	const int waitLine = __LINE__ + 1;
	const status_t status = looper->LockWithTimeout(1000);
	const std::string said = testing::internal::GetCapturedStderr();
	holder.release.release();
	wait_for_thread(thread, nullptr);

	EXPECT_EQ(status, B_TIMED_OUT);
	for (const std::string& part : {"LockRankTest.cpp:" + std::to_string(waitLine)
			+ ": gave up waiting 1000 us for the lock of \"busy looper\"",
			"thread " + std::to_string(thread) + " (\"wedged holder\") holds it",
			"taken at " + std::string(__FILE__) + ":" + std::to_string(holder.line)}) {
		EXPECT_NE(said.find(part), std::string::npos) << part << " in: " << said;
	}
	delete looper;
}

#else

TEST(LockRank, ChecksAreCompiledOut)
{
	GTEST_SKIP() << "the checks are compiled out of this build (KLAPO_CHECKS off)";
}

#endif

}  // namespace
