/*
 * Finds where sounds begin in interleaved stereo samples and measures how evenly they are spaced.
 * A capture is read as raw floats, a detector turns it into frame numbers, and a least-squares
 * line through these gives the period and the deviations from it. FitOnsets expects hits at equal
 * steps, while FitOnsetsToTimes takes an expected position for each onset.
 */
#include "OnsetAnalysis.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

std::vector<int64_t> DetectOnsets(const std::vector<float>& samples, float threshold,
	int quietFrames)
{
	std::vector<int64_t> onsets;
	int64_t frames = samples.size() / 2;
	// Starts as if silence had gone before, so a sound in the very first frame counts.
	int64_t quiet = quietFrames;
	for (int64_t f = 0; f < frames; f++) {
		float level = std::max(std::fabs(samples[2 * f]), std::fabs(samples[2 * f + 1]));
		if (level > threshold && quiet >= quietFrames) {
			onsets.push_back(f);
			quiet = 0;
		} else if (level < threshold * 0.1f) {
			// Quiet means below a tenth of the threshold for quietFrames frames in a row. One
			// louder frame sets the count back to 0, so short dips within a sound do not split it.
			quiet++;
		} else {
			quiet = 0;
		}
	}
	return onsets;
}

TimingFit FitOnsets(const std::vector<int64_t>& onsets, double rate)
{
	std::vector<double> index(onsets.size());
	for (size_t i = 0; i < index.size(); i++)
		index[i] = (double)i;
	return FitOnsetsToTimes(onsets, index, rate);
}

TimingFit FitOnsetsToTimes(const std::vector<int64_t>& onsets, const std::vector<double>& xs,
	double rate)
{
	TimingFit fit;
	fit.onsets = (int)onsets.size();
	size_t n = onsets.size();
	// Two points fit a line exactly and show no deviation, so at least three are needed; otherwise
	// only the onset count is filled in.
	if (n < 3 || xs.size() != n)
		return fit;
	// Centre x so that large time stamps keep their precision.
	double x0 = xs[0];
	double sumX = 0, sumY = 0, sumXX = 0, sumXY = 0;
	for (size_t i = 0; i < n; i++) {
		double x = xs[i] - x0, y = (double)onsets[i];
		sumX += x;
		sumY += y;
		sumXX += x * x;
		sumXY += x * y;
	}
	double slope = (n * sumXY - sumX * sumY) / (n * sumXX - sumX * sumX);
	double intercept = (sumY - slope * sumX) / n;
	std::vector<double> residuals;
	double sumSquares = 0;
	for (size_t i = 0; i < n; i++) {
		double r = std::fabs(onsets[i] - (intercept + slope * (xs[i] - x0))) * 1e6 / rate;
		residuals.push_back(r);
		sumSquares += r * r;
	}
	std::sort(residuals.begin(), residuals.end());
	fit.periodUs = slope * 1e6 / rate;  // per unit of x: one hit, or one microsecond
	fit.rmsUs = std::sqrt(sumSquares / n);
	// Nearest rank, counted from 1 and then shifted: 150 onsets give ceil(148.5) - 1 = index 148,
	// and 3 give index 2, the largest.
	fit.p99Us = residuals[std::min(n - 1, (size_t)std::ceil(0.99 * n) - 1)];
	fit.maxUs = residuals.back();
	return fit;
}

std::vector<float> ReadRawCapture(const std::string& path)
{
	std::vector<float> samples;
	FILE* file = fopen(path.c_str(), "rb");
	if (file == nullptr)
		return samples;
	float chunk[8192];
	size_t got;
	while ((got = fread(chunk, sizeof(float), 8192, file)) > 0)
		samples.insert(samples.end(), chunk, chunk + got);
	fclose(file);
	return samples;
}

std::vector<int64_t> DetectAlternatingOnsets(const std::vector<float>& samples)
{
	std::vector<int64_t> all;
	for (int channel = 0; channel < 2; channel++) {
		std::vector<float> one(samples.size(), 0.0f);
		// Puts one channel into the left slots of a silent stereo buffer, so a hit is found even
		// while the other channel still sounds. A sound on both channels is listed twice.
		for (size_t f = 0; f + 1 < samples.size(); f += 2)
			one[f] = samples[f + channel];
		std::vector<int64_t> found = DetectOnsets(one);
		all.insert(all.end(), found.begin(), found.end());
	}
	std::sort(all.begin(), all.end());
	return all;
}
