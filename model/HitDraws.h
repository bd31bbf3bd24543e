// Where hit-list generation takes its chance from. Each draw is a whole number 0 to 99; a
// generation makes two per step, in a fixed order, so a source that replays its numbers replays
// the hit list.
#pragma once

#include <SupportDefs.h>

#include <random>

class HitDraws {
public:
	virtual ~HitDraws() = default;
	// A whole number 0 to 99.
	virtual int32 Draw() = 0;
};

// The song's own source: a generator of its own, seeded once, so nothing else in the process
// moves its sequence.
class SeededHitDraws : public HitDraws {
public:
	explicit SeededHitDraws(uint32 seed) : fEngine(seed) {}
	int32 Draw() override { return (int32)(fEngine() % 100); }

private:
	std::mt19937 fEngine;
};
