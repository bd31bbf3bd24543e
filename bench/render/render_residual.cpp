// How far apart two renders are: the peak and RMS of their difference, sample by sample, in dB
// of full scale and in dB below the first render's own RMS. A helper of glide_render.py.
//
// render_residual A B [HZ] prints one line:
// frames= identical= peak_dbfs= rms_dbfs= below_signal_db= (-inf where the two are equal), and
// with HZ band_hz= band_below_signal_db=: the difference's RMS below the signal's once both are
// low-passed at HZ (a windowed-sinc filter, 80 dB down an octave of a twentieth above), which
// tells a difference in what two converters pass at the top of the band from one in tune or
// in time.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <sndfile.h>

namespace {

double decibels(double value)
{
	return value > 0 ? 20 * std::log10(value) : -INFINITY;
}

}  // namespace

int main(int argc, char** argv)
{
	if (argc != 3 && argc != 4) {
		fprintf(stderr, "usage: render_residual A B [HZ]\n");
		return 2;
	}
	SF_INFO infoA = {}, infoB = {};
	SNDFILE* a = sf_open(argv[1], SFM_READ, &infoA);
	SNDFILE* b = sf_open(argv[2], SFM_READ, &infoB);
	if (a == nullptr || b == nullptr) {
		fprintf(stderr, "render_residual: cannot read %s\n", a == nullptr ? argv[1] : argv[2]);
		return 2;
	}
	if (infoA.channels != infoB.channels || infoA.frames != infoB.frames
		|| infoA.samplerate != infoB.samplerate) {
		fprintf(stderr, "render_residual: the files differ in shape\n");
		return 1;
	}
	const int channels = infoA.channels;
	// The band's filter: taps around the current sample, history kept across chunks.
	const double band = argc == 4 ? atof(argv[3]) : 0;
	const int half = 127;
	std::vector<double> taps;
	if (band > 0) {
		const double cutoff = 2 * band / infoA.samplerate, beta = 8.0;
		auto bessel = [](double x) {
			double sum = 1, term = 1;
			for (int k = 1; k < 64; k++) {
				term *= (x / (2 * k)) * (x / (2 * k));
				sum += term;
			}
			return sum;
		};
		for (int j = -half; j <= half; j++) {
			const double x = M_PI * cutoff * j, r = (double)j / (half + 1);
			taps.push_back(cutoff * (j == 0 ? 1.0 : sin(x) / x)
				* bessel(beta * sqrt(1 - r * r)) / bessel(beta));
		}
	}
	std::vector<double> history((size_t)(2 * half + 1) * channels, 0.0);
	size_t next = 0;  // the oldest frame in `history`, a ring
	double sumBand = 0;
	const sf_count_t chunk = 65536;
	std::vector<double> bufA(chunk * infoA.channels), bufB(chunk * infoB.channels);
	double peak = 0, sumDiff = 0, sumSignal = 0;
	sf_count_t total = 0;
	for (;;) {
		const sf_count_t gotA = sf_readf_double(a, bufA.data(), chunk);
		const sf_count_t gotB = sf_readf_double(b, bufB.data(), chunk);
		const sf_count_t got = gotA < gotB ? gotA : gotB;
		if (got <= 0)
			break;
		for (sf_count_t i = 0; i < got * infoA.channels; i++) {
			const double difference = bufA[i] - bufB[i];
			peak = std::fmax(peak, std::fabs(difference));
			sumDiff += difference * difference;
			sumSignal += bufA[i] * bufA[i];
		}
		if (band > 0) {
			const size_t length = taps.size();
			for (sf_count_t f = 0; f < got; f++) {
				for (int c = 0; c < channels; c++)
					history[next * channels + c] = bufA[f * channels + c] - bufB[f * channels + c];
				next = (next + 1) % length;
				for (int c = 0; c < channels; c++) {
					double filtered = 0;
					for (size_t j = 0; j < length; j++)
						filtered += taps[j] * history[((next + j) % length) * channels + c];
					sumBand += filtered * filtered;
				}
			}
		}
		total += got;
	}
	sf_close(a);
	sf_close(b);
	const double samples = (double)total * infoA.channels;
	const double rmsDiff = samples > 0 ? std::sqrt(sumDiff / samples) : 0;
	const double rmsSignal = samples > 0 ? std::sqrt(sumSignal / samples) : 0;
	printf("frames=%lld identical=%d peak_dbfs=%.1f rms_dbfs=%.1f below_signal_db=%.1f",
		(long long)total, peak == 0 ? 1 : 0, decibels(peak), decibels(rmsDiff),
		rmsDiff > 0 && rmsSignal > 0 ? decibels(rmsSignal / rmsDiff) : INFINITY);
	if (band > 0) {
		const double rmsBand = samples > 0 ? std::sqrt(sumBand / samples) : 0;
		printf(" band_hz=%.0f band_below_signal_db=%.1f", band,
			rmsBand > 0 && rmsSignal > 0 ? decibels(rmsSignal / rmsBand) : INFINITY);
	}
	printf("\n");
	return 0;
}
