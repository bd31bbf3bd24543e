// Cost of the two converters a voice can use, on the same work in one run: one 512-frame
// stereo buffer at the speeds the instrument plays (34100, 44600 and 54100 Hz against
// 44100), through libsamplerate's fastest sinc and through the band resampler (set up, as
// the voices set it up, for the top of the band). Each case runs a steady pass and a pass
// restarted every buffer; the figures are medians in microseconds a buffer.
//
// Last line: src_us, band_us (medians over every case) and ratio (libsamplerate over band).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <vector>

#include <samplerate.h>
#include <zita-resampler/vresampler.h>

namespace {

constexpr int kFrames = 512;
constexpr long kSourceFrames = 44100 * 2;
constexpr int kBuffers = 2000;

double now_us()
{
	timespec t;
	clock_gettime(CLOCK_MONOTONIC, &t);
	return t.tv_sec * 1e6 + t.tv_nsec * 1e-3;
}

double median(std::vector<double> values)
{
	std::sort(values.begin(), values.end());
	return values[values.size() / 2];
}

double src_buffer(SRC_STATE* state, const std::vector<float>& in, long& at, double speed,
	bool restart, std::vector<float>& out)
{
	double start = now_us();
	if (restart || at > kSourceFrames - 4 * kFrames) {
		src_reset(state);
		at = 0;
	}
	int produced = 0;
	for (int round = 0; round < 16 && produced < kFrames; round++) {
		SRC_DATA data = {};
		data.data_in = in.data() + at * 2;
		data.input_frames = kSourceFrames - at;
		data.data_out = out.data() + produced * 2;
		data.output_frames = kFrames - produced;
		data.src_ratio = 1.0 / speed;
		if (src_process(state, &data) != 0)
			break;
		at += data.input_frames_used;
		produced += (int)data.output_frames_gen;
	}
	return now_us() - start;
}

double band_buffer(VResampler& band, double setupRatio, const std::vector<float>& in, long& at,
	double speed, bool restart, std::vector<float>& out)
{
	double start = now_us();
	if (restart || at > kSourceFrames - 4 * kFrames) {
		band.reset();
		band.inp_data = nullptr;
		band.inp_count = band.inpsize() / 2 - 1;
		band.out_data = nullptr;
		band.out_count = 1 << 20;
		band.process();
		at = 0;
	}
	band.set_rratio(1.0 / (speed * setupRatio));
	band.out_data = out.data();
	band.out_count = kFrames;
	band.inp_data = const_cast<float*>(in.data()) + at * 2;
	band.inp_count = (unsigned)(kSourceFrames - at);
	const unsigned offered = band.inp_count;
	band.process();
	at += offered - band.inp_count;
	return now_us() - start;
}

}  // namespace

int main()
{
	std::vector<float> in(kSourceFrames * 2);
	for (long i = 0; i < kSourceFrames; i++) {
		in[2 * i] = 0.4f * (float)sin(i * 0.031);
		in[2 * i + 1] = 0.4f * (float)sin(i * 0.0297);
	}
	std::vector<float> out(kFrames * 2);
	const double bandTop = 54100.0 / 44100;
	const double setupRatio = 1.0 / (0.95 * bandTop);

	std::vector<double> srcAll, bandAll;
	for (double rate : {34100.0, 44600.0, 54100.0}) {
		for (bool restart : {false, true}) {
			const double speed = rate / 44100;
			int error = 0;
			SRC_STATE* state = src_new(SRC_SINC_FASTEST, 2, &error);
			VResampler band;
			band.setup(setupRatio, 2, 32);
			long srcAt = kSourceFrames, bandAt = kSourceFrames;  // both start with a reset
			std::vector<double> srcCosts, bandCosts;
			// Interleaved, so that both see the same state of the machine.
			for (int b = 0; b < kBuffers; b++) {
				srcCosts.push_back(src_buffer(state, in, srcAt, speed, restart, out));
				bandCosts.push_back(band_buffer(band, setupRatio, in, bandAt, speed, restart, out));
			}
			src_delete(state);
			printf("%5.0f Hz %-9s libsamplerate %6.1f us  band %6.1f us  ratio %.2f\n", rate,
				restart ? "restarts" : "steady", median(srcCosts), median(bandCosts),
				median(srcCosts) / median(bandCosts));
			srcAll.insert(srcAll.end(), srcCosts.begin(), srcCosts.end());
			bandAll.insert(bandAll.end(), bandCosts.begin(), bandCosts.end());
		}
	}
	printf("src_us=%.1f band_us=%.1f ratio=%.2f\n", median(srcAll), median(bandAll),
		median(srcAll) / median(bandAll));
	return 0;
}
