// Maps system time to device frames with a delay-locked loop over the callbacks' own times:
// each callback reports the frame it starts at and the time it ran, and the loop filters out
// the scheduling jitter of those times while it follows the device's true rate.
//
// How much to filter depends on the device. One with its own clock (a sound card, a sink paced
// at absolute deadlines) delivers buffers on a steady grid and only the callbacks' wake-ups
// jitter: a late callback makes the next interval short, so neighbouring intervals are
// anti-correlated, and the loop should average them out. One paced by plain sleeps (SDL's disk
// driver) has no grid: every interval's error stays, the stream wanders, and the latest
// callback is the best truth there is. So the loop
// - measures both kinds of noise in the intervals (one interval against a span of them) and
//   sets its phase gain to the steady-state optimum for a random walk seen through white
//   noise, never below that of a 0.5 Hz loop;
// - treats a callback far off the prediction as a jump, and learns from the interval after it
//   whether jumps on this device are late wake-ups (the next callback is back on the grid) or
//   steps of the stream itself (it is not); once steps are the rule it follows a jump at once.
#pragma once

#include <SupportDefs.h>

#include <cmath>

class FrameClock {
public:
	// Audio callback (or before the device runs).
	KLAPO_NONBLOCKING void Reset(int32 rate, int32 bufferFrames)
	{
		fNominalUsPerFrame = 1e6 / rate;
		fBufferFrames = bufferFrames;
		// A loop bandwidth of 0.5 Hz: slow enough to average out wake-up jitter of a
		// millisecond, quick enough to settle within a few seconds.
		double omega = 2.0 * 3.14159265358979 * 0.5 * bufferFrames / rate;
		fBaseB = 1.41421356 * omega;
		fBaseC = omega * omega;
		Restart(0, 0);
		fStarted = false;
	}

	// Before the device runs. A device whose callbacks report when their buffer really began
	// (a JACK server's own estimate of each cycle's start) needs no filter: every callback is
	// taken as it is.
	void FollowDevice(bool follow) { fFollowDevice = follow; }
	// Audio callback, before Update, for a device it follows: the pace of this buffer.
	KLAPO_NONBLOCKING void SetDevicePace(double usPerFrame)
	{
		if (usPerFrame > fNominalUsPerFrame * 0.9 && usPerFrame < fNominalUsPerFrame * 1.1)
			fUsPerFrame = usPerFrame;
	}

	// Audio callback: the callback starting at device frame `frame` ran at `now`.
	KLAPO_NONBLOCKING void Update(int64 frame, bigtime_t now)
	{
		if (fFollowDevice) {
			fStarted = true;
			fFrame = frame;
			fTime = (double)now;
			return;
		}
		if (!fStarted || frame <= fFrame) {
			Restart(frame, now);
			return;
		}
		const double frames = (double)(frame - fFrame);
		const double interval = ((double)now - fLastNow) / frames * fBufferFrames;
		const double previousNow = fLastNow;
		fLastNow = (double)now;
		bool learn = true;
		if (fJumpPending)
			learn = SettleJump(interval, previousNow);

		double predicted = fTime + frames * fUsPerFrame;
		double error = (double)now - predicted;
		// A stalled device or a jump of the clock: start over instead of slewing for seconds.
		if (error > 50000.0 || error < -50000.0) {
			Restart(frame, now);
			return;
		}
		fFrame = frame;
		if (fIntervals >= kWarmUp && std::fabs(error) > JumpThreshold()) {
			// Neither the rate nor the noise figures learn from it; the next interval tells.
			fJumpPending = true;
			fJump = error;
			fGridTime = predicted;
			fFollowedJump = FollowsJumps();
			fTime = fFollowedJump ? (double)now : fGridTime;
			return;
		}
		if (learn)
			LearnInterval(interval);
		LearnError(error);
		fTime = predicted + fB * error;
		// The rate settles where no mean error is left. Its gain grows with the phase gain,
		// far more slowly, so that one callback's noise hardly moves it.
		double rateGain = fB * fB / 32;
		fUsPerFrame += (rateGain > fBaseC ? rateGain : fBaseC) * error / frames;
		// SDL's disk driver paces whole-millisecond sleeps and so runs up to ~6 % fast; real
		// devices are far closer. Follow anything within 10 %.
		double low = fNominalUsPerFrame * 0.90, high = fNominalUsPerFrame * 1.10;
		if (fUsPerFrame < low)
			fUsPerFrame = low;
		if (fUsPerFrame > high)
			fUsPerFrame = high;
	}

	// Audio callback. The device frame at which time `when` falls, rounded to the nearest.
	KLAPO_NONBLOCKING int64 FrameAt(bigtime_t when) const
	{
		double offset = ((double)when - fTime) / fUsPerFrame;
		return fFrame + (int64)(offset < 0 ? offset - 0.5 : offset + 0.5);
	}

	double UsPerFrame() const { return fUsPerFrame; }
	// The last callback's frame and the time the loop puts it at.
	int64 Frame() const { return fFrame; }
	double Time() const { return fTime; }
	// The phase gain in use: from the 0.5 Hz loop's up to 1 (follow every callback).
	double PhaseGain() const { return fB; }
	// Whether a jump is now taken for a step of the stream and followed at once.
	bool FollowsJumps() const { return fStepScore > 0.6; }

private:
	// Intervals averaged over about this many callbacks (some six seconds of 512 frames).
	static constexpr double kWindow = 512;
	// Errors averaged over about this many callbacks for the jump threshold.
	static constexpr double kErrorWindow = 64;
	// Intervals seen before the gain may leave the 0.5 Hz loop's, and jumps are told apart.
	static constexpr int64 kWarmUp = 64;
	// A jump is this many times the usual error, and at least kMinJumpUs.
	static constexpr double kJumpFactor = 6;
	static constexpr double kMinJumpUs = 150;
	// Until a device shows otherwise a jump is taken for a step: on a wandering device the
	// first stall is then followed, and one late wake-up elsewhere is enough to stop that.
	static constexpr double kFirstStepScore = 0.7;

	KLAPO_NONBLOCKING void Restart(int64 frame, bigtime_t now)
	{
		fStarted = true;
		fFrame = frame;
		fTime = (double)now;
		fLastNow = (double)now;
		fUsPerFrame = fNominalUsPerFrame;
		fB = fBaseB;
		fIntervals = 0;
		fErrors = 0;
		fMean = fVariance = fSpanVariance = fSpanSum = fErrorScale = 0;
		for (double& d : fSpan)
			d = 0;
		fSpanAt = 0;
		fJumpPending = false;
		fStepScore = kFirstStepScore;
	}

	KLAPO_NONBLOCKING double JumpThreshold() const
	{
		double threshold = kJumpFactor * fErrorScale;
		return threshold > kMinJumpUs ? threshold : kMinJumpUs;
	}

	// The callback after a jump. A late wake-up leaves the grid where it was, so this interval
	// comes out short by about the jump; a step moved the grid, and this interval is a usual
	// one. Puts the loop on the grid the answer implies; returns whether the interval is a
	// usual one to learn from.
	KLAPO_NONBLOCKING bool SettleJump(double interval, double jumpNow)
	{
		fJumpPending = false;
		const bool step = (fMean - interval) / fJump < 0.5;
		fStepScore += 0.25 * ((step ? 1.0 : 0.0) - fStepScore);
		if (step && !fFollowedJump)
			fTime = jumpNow;
		else if (!step && fFollowedJump)
			fTime = fGridTime;
		return step;
	}

	KLAPO_NONBLOCKING void LearnError(double error)
	{
		fErrors++;
		double weight = fErrors < (int64)kErrorWindow ? 1.0 / (double)fErrors
			: 1.0 / kErrorWindow;
		fErrorScale += weight * (std::fabs(error) - fErrorScale);
	}

	// One usual interval between callbacks, scaled to a buffer of the nominal size.
	KLAPO_NONBLOCKING void LearnInterval(double interval)
	{
		fIntervals++;
		double weight = fIntervals < (int64)kWindow ? 1.0 / (double)fIntervals : 1.0 / kWindow;
		fMean += weight * (interval - fMean);
		double deviation = interval - fMean;
		fVariance += weight * (deviation * deviation - fVariance);
		// The last kSpan intervals' sum: how far the stream moved over that span.
		fSpanSum += deviation - fSpan[fSpanAt];
		fSpan[fSpanAt] = deviation;
		fSpanAt = (fSpanAt + 1) % kSpan;
		if (fIntervals < kSpan)
			return;
		fSpanVariance += weight * (fSpanSum * fSpanSum - fSpanVariance);
		if (fIntervals < kWarmUp)
			return;
		// Wake-up jitter of variance w moves each callback but not the stream: one interval
		// and a span of them both vary by 2w. A random walk of step variance s adds s to one
		// interval and kSpan * s to a span. Comparing the two tells them apart whatever
		// pattern the jitter has from one callback to the next. A share is held back so that
		// estimation noise does not pass for a walk.
		double walk = (fSpanVariance - fVariance * 1.5) / (kSpan - 1);
		double white = (fVariance - (walk > 0 ? walk : 0)) / 2;
		double gain = 0;
		if (walk > 0)
			gain = white <= 1e-9 * fVariance ? 1.0 : OptimalGain(walk / white);
		fB = gain > fBaseB ? gain : fBaseB;
	}

	// Steady-state gain of a filter tracking a random walk of step variance q (relative to the
	// observation noise's).
	static KLAPO_NONBLOCKING double OptimalGain(double q)
	{
		return (-q + std::sqrt(q * q + 4 * q)) / 2;
	}

	double fNominalUsPerFrame = 1e6 / 44100;
	double fUsPerFrame = 1e6 / 44100;
	double fBaseB = 0, fBaseC = 0;
	double fB = 0;
	double fBufferFrames = 512;
	double fTime = 0;
	double fLastNow = 0;
	int64 fFrame = 0;
	bool fStarted = false;
	bool fFollowDevice = false;

	static constexpr int32 kSpan = 16;
	int64 fIntervals = 0;
	double fMean = 0, fVariance = 0, fSpanVariance = 0;
	double fSpan[kSpan] = {};
	double fSpanSum = 0;
	int32 fSpanAt = 0;
	int64 fErrors = 0;
	double fErrorScale = 0;

	bool fJumpPending = false;
	bool fFollowedJump = false;
	double fJump = 0;
	double fGridTime = 0;
	double fStepScore = kFirstStepScore;
};
