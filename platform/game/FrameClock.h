// Maps system time to device frames with a delay-locked loop over the callbacks' own times:
// each callback reports the frame it starts at and the time it ran, and the loop filters out
// the scheduling jitter of those times while it follows the device's true rate.
#pragma once

#include <SupportDefs.h>

class FrameClock {
public:
	// Audio callback (or before the device runs).
	KLAPO_NONBLOCKING void Reset(int32 rate, int32 bufferFrames)
	{
		fNominalUsPerFrame = 1e6 / rate;
		fUsPerFrame = fNominalUsPerFrame;
		// A loop bandwidth of 0.5 Hz: slow enough to average out wake-up jitter of a
		// millisecond, quick enough to settle within a few seconds.
		double omega = 2.0 * 3.14159265358979 * 0.5 * bufferFrames / rate;
		fB = 1.41421356 * omega;
		fC = omega * omega;
		fStarted = false;
	}

	// Audio callback: the callback starting at device frame `frame` ran at `now`.
	KLAPO_NONBLOCKING void Update(int64 frame, bigtime_t now)
	{
		if (!fStarted || frame <= fFrame) {
			Restart(frame, now);
			return;
		}
		double frames = (double)(frame - fFrame);
		double predicted = fTime + frames * fUsPerFrame;
		double error = (double)now - predicted;
		// A stalled device or a jump of the clock: start over instead of slewing for seconds.
		if (error > 50000.0 || error < -50000.0) {
			Restart(frame, now);
			return;
		}
		fTime = predicted + fB * error;
		fFrame = frame;
		fUsPerFrame += fC * error / frames;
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

private:
	KLAPO_NONBLOCKING void Restart(int64 frame, bigtime_t now)
	{
		fStarted = true;
		fFrame = frame;
		fTime = (double)now;
		fUsPerFrame = fNominalUsPerFrame;
	}

	double fNominalUsPerFrame = 1e6 / 44100;
	double fUsPerFrame = 1e6 / 44100;
	double fB = 0, fC = 0;
	double fTime = 0;
	int64 fFrame = 0;
	bool fStarted = false;
};
