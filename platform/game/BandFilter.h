// The converter for the rates the instrument itself plays: a windowed-sinc interpolator that
// reads a sound held whole in memory at any fractional position, so that a pass needs no
// history of its own, only where it stands. Cheaper for each output frame than a streaming
// resampler of the same filter length (nothing is copied through a ring of input), and on
// processors with AVX2 it filters eight samples at a time.
#pragma once

#include <memory>
#include <vector>

#include <SupportDefs.h>

class BandFilter {
public:
	// Source frames the filter reaches on either side of a position.
	static constexpr int32 kReach = 40;

	// Loading thread. The filter for speeds (source frames per output frame) up to `highest`:
	// it passes what a pass at that speed can still play below the output's Nyquist
	// frequency, less a transition band, and rejects the rest. Filters are shared: one for
	// each `highest`.
	static std::shared_ptr<const BandFilter> ForTopSpeed(double highest);

	// Audio callback. Renders up to `frames` frames of the interleaved `samples` (1 or 2
	// channels, `sampleFrames` long, silence on either side) from source position `*position`
	// on, moving by `speed` each frame, into `out`; moves `*position` on. Stops once the
	// filter no longer reaches the sound. Returns the frames rendered.
	KLAPO_NONBLOCKING int32 Render(const float* samples, int64 sampleFrames, int32 channels,
		double* position, double speed, float* out, int32 frames) const;

	// Source position past which nothing is left to render of a sound `sampleFrames` long.
	static double End(int64 sampleFrames) { return (double)(sampleFrames + kReach - 1); }

	explicit BandFilter(double cutoff);

private:
	KLAPO_NONBLOCKING void Filter(const float* window, int32 channels, int32 phase,
		float between, float* result) const;

	double fCutoff;
	bool fWide;  // AVX2 and FMA are there
	// (kPhases + 1) rows of 2 kReach taps, for mono; the same with every tap twice, for
	// interleaved stereo.
	std::vector<float> fMono;
	std::vector<float> fStereo;
};
