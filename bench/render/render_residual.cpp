// How far apart two renders are: the peak and RMS of their difference, sample by sample, in dB
// of full scale and in dB below the first render's own RMS. A helper of glide_render.py.
//
// render_residual A B prints one line:
// frames= identical= peak_dbfs= rms_dbfs= below_signal_db= (-inf where the two are equal).
#include <cmath>
#include <cstdio>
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
	if (argc != 3) {
		fprintf(stderr, "usage: render_residual A B\n");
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
		total += got;
	}
	sf_close(a);
	sf_close(b);
	const double samples = (double)total * infoA.channels;
	const double rmsDiff = samples > 0 ? std::sqrt(sumDiff / samples) : 0;
	const double rmsSignal = samples > 0 ? std::sqrt(sumSignal / samples) : 0;
	printf("frames=%lld identical=%d peak_dbfs=%.1f rms_dbfs=%.1f below_signal_db=%.1f\n",
		(long long)total, peak == 0 ? 1 : 0, decibels(peak), decibels(rmsDiff),
		rmsDiff > 0 && rmsSignal > 0 ? decibels(rmsSignal / rmsDiff) : INFINITY);
	return 0;
}
