// The track store: everything the program knows about one of its eight tracks.
//
// Plain data, shared by the track views (main window thread), the options window, the player's
// threads and the application's cursor tick without any lock. Every shared field is a relaxed
// atomic written whole. The three loop fields live in one packed 64-bit atomic so that the sound
// thread always sees them as one consistent set.
#pragma once

#include <SupportDefs.h>

#include "Relaxed.h"

static constexpr int32 kTrackCount = 8;
static constexpr int32 kStepCount = 650;
static constexpr int32 kStepCapacity = 1024;
// A track's frequency-offset range (`freqRange`) goes from 0 to this many Hz.
static constexpr double kLargestFreqRange = 10000.0;

enum CurveKind : int16 {
	CURVE_EVENTS = 0,
	CURVE_PAN = 1,
	CURVE_GAIN = 2,
	CURVE_FREQ = 3,
};

// loopLeft, loopRight and loopLength (always loopRight - loopLeft) as one value.
struct LoopSpan {
	int16 loopLeft;
	int16 loopRight;
	int16 loopLength;
};

class LoopPoints {
public:
	LoopPoints() { Set(0, kStepCount - 1); }

	// Any thread. One atomic load: the three fields always belong together.
	LoopSpan Get() const
	{
		uint64 packed = fPacked.load();
		return LoopSpan{(int16)(packed & 0xffff), (int16)((packed >> 16) & 0xffff),
			(int16)((packed >> 32) & 0xffff)};
	}

	// Main window thread. Stores both points and the length derived from them in one write.
	void Set(int16 left, int16 right)
	{
		uint64 length = (uint16)(int16)(right - left);
		fPacked.store((uint64)(uint16)left | ((uint64)(uint16)right << 16) | (length << 32));
	}

	int16 Left() const { return Get().loopLeft; }
	int16 Right() const { return Get().loopRight; }
	int16 Length() const { return Get().loopLength; }

private:
	Relaxed<uint64> fPacked;
};

// Field order is the record's declared order. loopLeft, loopRight and loopLength (fields 14 to
// 16) are the members of `loop`.
struct Track {
	Relaxed<uint8> muted;
	Relaxed<uint8> hits[kStepCapacity];
	Relaxed<float> events[kStepCapacity];
	Relaxed<float> pan[kStepCapacity];
	Relaxed<float> gain[kStepCapacity];
	Relaxed<float> freq[kStepCapacity];
	Relaxed<int16> lumpiness;
	Relaxed<float> freqRange;
	Relaxed<float> speed;
	Relaxed<float> position;
	Relaxed<float> trackGain;
	Relaxed<float> glissTime;
	int64 lastStep;  // the sound thread's own
	LoopPoints loop;

	// The start-up state of every track.
	void SetDefaults();

	// The curve that a view mode 0 to 3 edits, or nullptr for any other mode.
	Relaxed<float>* Curve(int16 kind);
	const Relaxed<float>* Curve(int16 kind) const;
};
