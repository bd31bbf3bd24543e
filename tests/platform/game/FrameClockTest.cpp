// The delay-locked loop that maps system time to device frames.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "FrameClock.h"

namespace {

// Callbacks of 512 frames from a device whose real rate is `deviceRate`, woken with up to
// `jitterUs` of scheduling delay: after settling, FrameAt must be within `toleranceFrames`.
struct Case {
	double deviceRate;
	double jitterUs;
	double toleranceFrames;
};

TEST(FrameClockTest, FollowsTheDeviceThroughJitter)
{
	const Case cases[] = {
		{44100.0, 0.0, 0.5},
		{44100.0, 800.0, 8.0},
		{44100.0 * 1.003, 800.0, 8.0},  // a sink running 0.3 % fast
		{44100.0 * 0.997, 300.0, 4.0},
	};
	for (const Case& c : cases) {
		FrameClock clock;
		clock.Reset(44100, 512);
		std::mt19937 random(7);
		std::uniform_real_distribution<double> delay(0.0, c.jitterUs);
		const double start = 5e6;
		double worst = 0;
		for (int64 k = 0; k < 3000; k++) {
			int64 frame = k * 512;
			double trueTime = start + frame * 1e6 / c.deviceRate;
			clock.Update(frame, (bigtime_t)(trueTime + delay(random)));
			if (k < 1000)
				continue;
			// A time half a buffer ahead, against the frame truly due then (the loop settles
			// on the mean delay, a constant that the fixed latency absorbs).
			double when = trueTime + c.jitterUs / 2 + 256 * 1e6 / c.deviceRate;
			double error = (double)clock.FrameAt((bigtime_t)when) - (frame + 256);
			worst = fmax(worst, fabs(error));
		}
		EXPECT_LT(worst, c.toleranceFrames) << c.deviceRate << " jitter " << c.jitterUs;
	}
}

TEST(FrameClockTest, StartsOverAfterAStall)
{
	FrameClock clock;
	clock.Reset(44100, 512);
	clock.Update(0, 1000000);
	clock.Update(512, 1011610);
	clock.Update(1024, 2000000);  // the device stood still for a second
	EXPECT_EQ(clock.FrameAt(2000000), 1024);
	EXPECT_EQ(clock.FrameAt(2000000 + 10000), 1024 + 441);
}

}  // namespace

namespace {

// Callbacks of 512 frames from a device paced by sleeps, as SDL's disk driver is: each interval
// is 4 % short of the nominal one plus its own error, and the errors add up. There is no grid to
// recover, so the loop must follow the callbacks: a time half a buffer after a callback must map
// to the frame half a buffer after that callback's, where a smoothing loop lags the wander by
// hundreds of frames. Returns the worst error in frames after settling.
double WorstErrorOnASleepPacedDevice(FrameClock* clock, double* gain)
{
	clock->Reset(44100, 512);
	std::mt19937 random(11);
	std::normal_distribution<double> stepError(0.0, 55.0);
	const double usPerFrame = 1e6 / 44100 * 0.96;
	double now = 5e6, worst = 0;
	for (int64 k = 0; k < 3000; k++) {
		int64 frame = k * 512;
		clock->Update(frame, (bigtime_t)now);
		if (k >= 1000) {
			double when = now + 256 * usPerFrame;
			worst = fmax(worst, fabs((double)clock->FrameAt((bigtime_t)when) - (frame + 256)));
		}
		now += 512 * usPerFrame + stepError(random);
	}
	*gain = clock->PhaseGain();
	return worst;
}

}  // namespace

TEST(FrameClockTest, FollowsASleepPacedDeviceCallbackByCallback)
{
	FrameClock clock;
	double gain = 0;
	double worst = WorstErrorOnASleepPacedDevice(&clock, &gain);
	EXPECT_LT(worst, 3.0);
	EXPECT_GT(gain, 0.8);
}

TEST(FrameClockTest, KeepsSmoothingADeviceWithItsOwnClock)
{
	// Wake-up jitter alone, however large, is no reason to follow the callbacks.
	for (double jitterUs : {50.0, 800.0, 3000.0}) {
		FrameClock clock;
		clock.Reset(44100, 512);
		std::mt19937 random(3);
		std::uniform_real_distribution<double> delay(0.0, jitterUs);
		double highest = 0;
		for (int64 k = 0; k < 5000; k++) {
			clock.Update(k * 512, (bigtime_t)(5e6 + k * 512 * 1e6 / 44100 + delay(random)));
			if (k > 100)
				highest = fmax(highest, clock.PhaseGain());
		}
		EXPECT_LT(highest, 0.2) << "jitter " << jitterUs;
	}
}

TEST(FrameClockTest, FollowsStepsOfTheStreamButNotLateWakeUps)
{
	// Both devices wake their callbacks with a little jitter, and every 150th callback comes
	// 3 ms late. On the one the stream has moved with it (a step: every later callback is
	// 3 ms later too), on the other it was a late wake-up (the next callback is back on the
	// grid). Either way the frame due half a buffer after a callback must come out right,
	// apart from a late wake-up's own callback.
	struct Device {
		const char* name;
		bool steps;
	};
	for (const Device& device : {Device{"stepping", true}, Device{"own clock", false}}) {
		FrameClock clock;
		clock.Reset(44100, 512);
		std::mt19937 random(5);
		std::uniform_real_distribution<double> wakeUp(0.0, 50.0);
		const double usPerFrame = 1e6 / 44100;
		double grid = 5e6, worst = 0;
		for (int64 k = 0; k < 3000; k++) {
			const bool late = k % 150 == 149;
			if (late && device.steps)
				grid += 3000;
			double now = grid + wakeUp(random) + (late && !device.steps ? 3000 : 0);
			int64 frame = k * 512;
			clock.Update(frame, (bigtime_t)now);
			if (k >= 300 && (device.steps || !late)) {
				double when = grid + 25 + 256 * usPerFrame;
				worst = fmax(worst,
					fabs((double)clock.FrameAt((bigtime_t)when) - (frame + 256)));
			}
			grid += 512 * usPerFrame;
		}
		EXPECT_LT(worst, 4.0) << device.name;
		EXPECT_EQ(clock.FollowsJumps(), device.steps) << device.name;
	}
}
