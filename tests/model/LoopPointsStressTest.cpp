// The three loop fields reach the sound thread as one consistent set, however the main window
// writes them. Run under TSan too: a data race on the fields fails there.
#include "Track.h"

#include <OS.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// Every written pair satisfies right == PartnerOf(left), so a reader that sees the left point
// of one write with the right point of another notices.
int16 PartnerOf(int16 left)
{
	return (int16)(left + 1 + (left * 7) % 200);
}

}  // namespace

TEST(LoopPoints, ReadersNeverSeeAMixOfTwoWrites)
{
	Track track;
	track.SetDefaults();
	track.loop.Set(0, PartnerOf(0));

	std::atomic<bool> stop{false};
	std::atomic<long> torn{0};
	std::atomic<long> reads{0};
	auto reader = [&] {
		while (!stop.load(std::memory_order_relaxed)) {
			LoopSpan span = track.loop.Get();
			if (span.loopRight != PartnerOf(span.loopLeft)
				|| span.loopLength != span.loopRight - span.loopLeft)
				torn++;
			reads++;
		}
	};
	// Write until the readers have looked often enough (or a time limit for slow sanitizer
	// builds), so the two sides really overlap.
	bigtime_t deadline = system_time() + 3000000;
	auto writer = [&](int16 seed) {
		for (int i = 0; reads.load() < 2000000 && system_time() < deadline; i++) {
			int16 left = (int16)((seed + i * 13) % 440);
			track.loop.Set(left, PartnerOf(left));
		}
	};

	std::thread readers[] = {std::thread(reader), std::thread(reader)};
	std::thread writers[] = {std::thread(writer, 1), std::thread(writer, 7)};
	for (std::thread& w : writers)
		w.join();
	stop = true;
	for (std::thread& r : readers)
		r.join();
	EXPECT_EQ(torn.load(), 0) << "of " << reads.load() << " reads";
	EXPECT_GT(reads.load(), 0);
}

TEST(LoopPoints, LengthFollowsThePointsIncludingTheDefault)
{
	Track track;
	track.SetDefaults();
	LoopSpan span = track.loop.Get();
	EXPECT_EQ(span.loopLength, span.loopRight - span.loopLeft);
	for (auto [left, right] : {std::pair<int16, int16>{0, 649}, {100, 101}, {640, 649}, {5, 5}}) {
		track.loop.Set(left, right);
		span = track.loop.Get();
		EXPECT_EQ(span.loopLeft, left);
		EXPECT_EQ(span.loopRight, right);
		EXPECT_EQ(span.loopLength, right - left);
	}
}
