#include "BandFilter.h"

#include <cmath>
#include <cstring>
#include <mutex>

namespace {

// Phases of a source frame tabulated; a position between two is read from both and the
// results are interpolated. 256 keep the error of that some 110 dB down for tones to 15 kHz.
constexpr int32 kPhases = 256;
constexpr int32 kTaps = 2 * BandFilter::kReach;
// The Kaiser window's shape: some 70 dB of stop band for this length.
constexpr double kBeta = 10.0;

typedef float Lanes __attribute__((vector_size(32)));

double bessel_i0(double x)
{
	double sum = 1, term = 1;
	for (int32 k = 1; k < 64 && term > 1e-21 * sum; k++) {
		term *= (x / (2 * k)) * (x / (2 * k));
		sum += term;
	}
	return sum;
}

// The sums of one row of `count` taps and the next against the window, mixed by `between`:
// its even lanes into result[0], its odd ones into result[1]. Written once, compiled for
// plain x86-64 (or any other processor) and, where the compiler can, for AVX2 with FMA.
#define BAND_FILTER_BODY                                                                 \
	Lanes first = {}, second = {};                                                       \
	for (int32 i = 0; i < count; i += 8) {                                               \
		Lanes x, a, b;                                                                   \
		memcpy(&x, window + i, sizeof(x));                                               \
		memcpy(&a, row + i, sizeof(a));                                                  \
		memcpy(&b, row + count + i, sizeof(b));                                          \
		first += x * a;                                                                  \
		second += x * b;                                                                 \
	}                                                                                    \
	const Lanes mixed = first + between * (second - first);                              \
	result[0] = mixed[0] + mixed[2] + mixed[4] + mixed[6];                               \
	result[1] = mixed[1] + mixed[3] + mixed[5] + mixed[7];

KLAPO_NONBLOCKING void filter_plain(const float* window, const float* row, int32 count,
	float between, float* result)
{
	BAND_FILTER_BODY
}

#if defined(__x86_64__)
__attribute__((target("avx2,fma"))) KLAPO_NONBLOCKING void filter_wide(const float* window,
	const float* row, int32 count, float between, float* result)
{
	BAND_FILTER_BODY
}
#endif

bool wide_available()
{
#if defined(__x86_64__)
	return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
#else
	return false;
#endif
}

}  // namespace

BandFilter::BandFilter(double cutoff)
	:
	fCutoff(cutoff),
	fWide(wide_available()),
	fMono((size_t)(kPhases + 1) * kTaps),
	fStereo((size_t)(kPhases + 1) * kTaps * 2)
{
	// Row p serves positions p / kPhases past a source frame k; its tap j weighs source frame
	// k - kReach + 1 + j. Each row sums to 1, so that no phase colours a steady level.
	for (int32 p = 0; p <= kPhases; p++) {
		double taps[kTaps];
		double sum = 0;
		for (int32 j = 0; j < kTaps; j++) {
			const double t = j - kReach + 1 - (double)p / kPhases;
			const double x = M_PI * cutoff * t;
			const double sinc = std::fabs(x) < 1e-12 ? 1.0 : std::sin(x) / x;
			const double r = t / kReach;
			const double window = std::fabs(r) >= 1
				? 0.0 : bessel_i0(kBeta * std::sqrt(1 - r * r)) / bessel_i0(kBeta);
			taps[j] = cutoff * sinc * window;
			sum += taps[j];
		}
		for (int32 j = 0; j < kTaps; j++) {
			const float tap = (float)(taps[j] / sum);
			fMono[(size_t)p * kTaps + j] = tap;
			fStereo[((size_t)p * kTaps + j) * 2] = tap;
			fStereo[((size_t)p * kTaps + j) * 2 + 1] = tap;
		}
	}
}

std::shared_ptr<const BandFilter> BandFilter::ForTopSpeed(double highest)
{
	// Flat to within 0.001 dB up to 0.74 of the source's Nyquist frequency at the top speed,
	// as the filter length allows, and some 70 dB down from 0.86 of it on.
	const double cutoff = 0.9672 / (highest > 1 ? highest : 1);
	static std::mutex sLock;
	static std::vector<std::shared_ptr<const BandFilter>> sFilters;
	std::lock_guard<std::mutex> hold(sLock);
	for (const auto& filter : sFilters) {
		if (filter->fCutoff == cutoff)
			return filter;
	}
	sFilters.push_back(std::make_shared<const BandFilter>(cutoff));
	return sFilters.back();
}

KLAPO_NONBLOCKING void BandFilter::Filter(const float* window, int32 channels, int32 phase,
	float between, float* result) const
{
	const int32 count = kTaps * channels;
	const float* row = (channels == 2 ? fStereo.data() : fMono.data()) + (size_t)phase * count;
#if defined(__x86_64__)
	if (fWide) {
		filter_wide(window, row, count, between, result);
		return;
	}
#endif
	filter_plain(window, row, count, between, result);
}

KLAPO_NONBLOCKING int32 BandFilter::Render(const float* samples, int64 sampleFrames,
	int32 channels, double* position, double speed, float* out, int32 frames) const
{
	const double end = End(sampleFrames);
	double at = *position;
	int32 made = 0;
	float edge[kTaps * 2];
	for (; made < frames && at < end; made++, at += speed) {
		const int64 frame = (int64)at;  // positions are never negative
		const double phase = (at - (double)frame) * kPhases;
		const int32 row = (int32)phase;
		const int64 first = frame - kReach + 1;
		const float* window = samples + first * channels;
		// Near either end of the sound the filter reaches into silence.
		if (first < 0 || first + kTaps > sampleFrames) {
			memset(edge, 0, sizeof(edge));
			for (int32 j = 0; j < kTaps; j++) {
				if (first + j >= 0 && first + j < sampleFrames) {
					for (int32 c = 0; c < channels; c++)
						edge[j * channels + c] = samples[(first + j) * channels + c];
				}
			}
			window = edge;
		}
		float result[2];
		Filter(window, channels, row, (float)(phase - row), result);
		if (channels == 2) {
			out[2 * made] = result[0];
			out[2 * made + 1] = result[1];
		} else {
			out[made] = result[0] + result[1];
		}
	}
	*position = at;
	return made;
}
