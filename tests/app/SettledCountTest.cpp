// The peer count in the title and on standard output changes only once a count has held for
// the settling time: a flapping count shows one change, a steady one shows as it settles.
#include <gtest/gtest.h>

#include <vector>

#include "SettledCount.h"

namespace {

TEST(SettledCountTest, ACountIsShownOnceItHeld)
{
	constexpr bigtime_t kHold = 1000000;
	struct Seen {
		bigtime_t at;
		int32 count;
		int32 shown;        // the count shown after it
		bigtime_t recheck;  // how long until a pending count may be shown (0: none)
	};
	struct Case {
		const char* what;
		std::vector<Seen> seen;
	} cases[] = {
		{"a new count waits its second, then shows",
			{{0, 1, 0, kHold}, {400000, 1, 0, 600000}, {1000000, 1, 1, 0}}},
		{"a count that flaps between two values shows neither change",
			{{0, 1, 0, kHold}, {50000, 0, 0, 0}, {300000, 1, 0, kHold}, {550000, 0, 0, 0},
				{1600000, 1, 0, kHold}, {1700000, 0, 0, 0}}},
		{"a count that moves on restarts the wait", {{0, 1, 0, kHold}, {900000, 2, 0, kHold},
			{1500000, 2, 0, 400000}, {1900000, 2, 2, 0}}},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.what);
		SettledCount count(kHold);
		count.Show(0);
		for (const Seen& seen : c.seen) {
			bigtime_t recheck = -1;
			const int32 before = count.Shown();
			const bool changed = count.Update(seen.count, seen.at, &recheck);
			EXPECT_EQ(count.Shown(), seen.shown) << "at " << seen.at;
			EXPECT_EQ(changed, count.Shown() != before) << "at " << seen.at;
			EXPECT_EQ(recheck, seen.recheck) << "at " << seen.at;
		}
	}
}

}  // namespace
