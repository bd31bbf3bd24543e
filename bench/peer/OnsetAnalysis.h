// Onset detection in a captured stereo float stream, and the straight-line fit of onset frame
// against hit index that absorbs a fixed latency and any clock-rate offset of the sink.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct TimingFit {
	int onsets = 0;
	double periodUs = 0;   // fitted
	double rmsUs = 0;      // residuals
	double p99Us = 0;
	double maxUs = 0;
};

// Frames (stereo frame index) at which a click starts: the first sample above `threshold`
// after at least `quietFrames` frames below a tenth of it.
std::vector<int64_t> DetectOnsets(const std::vector<float>& interleaved, float threshold = 0.3f,
	int quietFrames = 200);

// Onsets of clicks that alternate between the left and the right channel, in time order.
std::vector<int64_t> DetectAlternatingOnsets(const std::vector<float>& interleaved);

TimingFit FitOnsets(const std::vector<int64_t>& onsets, double rate);

// The same fit against the times (microseconds) at which each hit was made instead of its
// index: what remains is the mixer's own placement error.
TimingFit FitOnsetsToTimes(const std::vector<int64_t>& onsets, const std::vector<double>& times,
	double rate);

// Reads a raw float32 stereo capture as SDL's disk driver writes it.
std::vector<float> ReadRawCapture(const std::string& path);
