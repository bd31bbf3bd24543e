#include "TransportPulses.h"

#include <cmath>

#include "WholeStepPlayhead.h"

namespace {

// The master's figures come from another program: only sensible ones count.
bool gives_bars(const SoundTransport& cycle)
{
	return cycle.bbt && std::isfinite(cycle.beatsPerMinute) && cycle.beatsPerMinute > 0
		&& std::isfinite(cycle.beatsPerBar) && cycle.beatsPerBar >= 1
		&& std::isfinite(cycle.ticksPerBeat) && cycle.ticksPerBeat > 0 && cycle.beat >= 1
		&& cycle.tick >= 0;
}

double frames_per_pulse(const SoundTransport& cycle, int32 pulsesPerBeat,
	double ownFramesPerPulse)
{
	if (gives_bars(cycle))
		return 60.0 * cycle.rate / (cycle.beatsPerMinute * pulsesPerBeat);
	return ownFramesPerPulse >= 1 ? ownFramesPerPulse : 1;
}

// A bar longer than this many pulses is cut to it: the playheads are placed by running the
// pulses since the bar's start.
constexpr int64 kMostBarPulses = 16 * 96;

}  // namespace

bool TransportPulses::Follow(const SoundTransport& cycle, int32 pulsesPerBeat,
	double ownFramesPerPulse, int32 beatsPerBar)
{
	if (!cycle.rolling || cycle.rate <= 0 || pulsesPerBeat < 1) {
		fPlaced = false;
		return false;
	}
	const int64 offset = cycle.frame - cycle.streamFrame;
	const double framesPerPulse = frames_per_pulse(cycle, pulsesPerBeat, ownFramesPerPulse);
	if (!fPlaced || offset != fOffset) {
		fFramesPerPulse = framesPerPulse;
		Place(cycle, offset, pulsesPerBeat, beatsPerBar);
		return true;
	}
	if (framesPerPulse != fFramesPerPulse) {
		// A new tempo: on from the last pulse that went out (or the next, before any did).
		const int64 from = fSent ? fNext - 1 : fNext;
		fOriginFrame = FrameOf(from);
		fOriginPulse = from;
		fFramesPerPulse = framesPerPulse;
	}
	return false;
}

void TransportPulses::Place(const SoundTransport& cycle, int64 offset, int32 pulsesPerBeat,
	int32 beatsPerBar)
{
	fPlaced = true;
	fSent = false;
	fOffset = offset;
	const double frame = (double)cycle.frame;
	double barStart;
	if (gives_bars(cycle)) {
		const double framesPerBeat = pulsesPerBeat * fFramesPerPulse;
		const double beatsIntoBar = (cycle.beat - 1) + cycle.tick / cycle.ticksPerBeat;
		barStart = frame - beatsIntoBar * framesPerBeat;
		fBarPulses = std::llround(cycle.beatsPerBar * pulsesPerBeat);
		// A master gives whole ticks, so the bar's start comes out up to a tick late. One whose
		// bars have kept this tempo from frame 0 has them on whole bars from there: a start
		// within a tick of one is taken to be on it.
		const double barFrames = cycle.beatsPerBar * framesPerBeat;
		const double onGrid = std::round(barStart / barFrames) * barFrames;
		if (std::fabs(barStart - onGrid) <= framesPerBeat / cycle.ticksPerBeat)
			barStart = onGrid;
	} else {
		fBarPulses = (int64)(beatsPerBar >= 1 ? beatsPerBar : 1) * pulsesPerBeat;
		const double barFrames = (double)fBarPulses * fFramesPerPulse;
		barStart = std::floor((frame + 0.5) / barFrames) * barFrames;
	}
	if (fBarPulses < 1)
		fBarPulses = 1;
	fOriginFrame = barStart;
	fOriginPulse = 0;
	// The first pulse whose frame (to the nearest) is at or after the transport's.
	fNext = (int64)std::ceil((frame - 0.5 - barStart) / fFramesPerPulse);
	if (fNext < 0)
		fNext = 0;
}

double TransportPulses::FrameOf(int64 pulse) const
{
	return fOriginFrame + (double)(pulse - fOriginPulse) * fFramesPerPulse;
}

int64 TransportPulses::NextStreamFrame() const
{
	return std::llround(FrameOf(fNext)) - fOffset;
}

int64 TransportPulses::PulsesIntoBar() const
{
	const int64 into = fNext % fBarPulses;
	return into < kMostBarPulses ? into : kMostBarPulses;
}

void TransportPulses::Advance()
{
	fSent = true;
	fNext++;
}

float playhead_after_pulses(LoopSpan loop, float speed, bool wholeSteps, int64 pulses)
{
	float position = (float)loop.loopLeft;
	WholeStepPlayhead steps;
	for (int64 i = 0; i < pulses && i < kMostBarPulses; i++) {
		position = wholeSteps ? steps.Advance(position, speed, loop)
			: default_advance(position, speed, loop);
	}
	return position;
}
