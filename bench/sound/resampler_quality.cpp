// Quality and cost of the converter gliding hits go through, old and new side by side in one
// run, on the same tones at the speeds the instrument plays (34100, 44600 and 54100 Hz against
// 44100, the band's top speed being 54100 / 44100):
// - old: zita-resampler's VResampler as the voices used it (half length 32, set up for 0.95 of
//   the top speed's ratio, the ratio set for each speed);
// - new: the band filter (BandFilter.h) for the same top speed.
// Each steady tone from 250 Hz to 21.75 kHz (of a 44.1 kHz source, in 250 Hz steps) is played
// at each speed; a least-squares fit at the expected output frequency gives its gain and how
// far below it everything else lies (the residual: aliasing, imaging and interpolation
// error). Tones the speed lifts above the output's Nyquist frequency must vanish: their output
// level is the aliasing. Then a sine swept from 20 Hz to 20 kHz through a pass gliding across
// the band: the residual against the exact result wherever that lies below 15 kHz.
//
// Per converter: ripple_15k_db (the largest gain error, source tones to 15 kHz), flat_to_hz
// (the lowest source tone whose gain is off by more than 0.1 dB), snr_15k_db (the worst
// residual, tones to 15 kHz), stop_19k_db (the loudest output of a source tone from 19 kHz
// on: what the filter's stop band lets through), alias_db (the loudest tone that should have
// vanished, the transition band included), sweep_db (the swept, gliding pass's residual), and
// ns_per_frame (a mono pass gliding across the band, 16 frames at a time).
// Last line: the new converter's figures, then the old one's as old_*, and cost_ratio.
#include <cmath>
#include <cstdio>
#include <ctime>
#include <vector>

#include <zita-resampler/vresampler.h>

#include "BandFilter.h"

namespace {

constexpr double kRate = 44100;
constexpr double kTopSpeed = 54100 / kRate * (1 + 1e-9);
constexpr int64 kTone = 44100;
constexpr int32 kFit = 10000;
constexpr int32 kStep = 16;  // the voices' glide step

double now_ns()
{
	timespec t;
	clock_gettime(CLOCK_MONOTONIC, &t);
	return t.tv_sec * 1e9 + t.tv_nsec;
}

// A converter playing a mono source from frame 0 on: `speed` may change between calls.
class Converter {
public:
	virtual ~Converter() = default;
	virtual void Start(const std::vector<float>& source) = 0;
	virtual void Produce(float* out, int32 frames, double speed) = 0;
};

class OldConverter : public Converter {
public:
	OldConverter() { fBand.setup(fRatio, 1, 32); }
	void Start(const std::vector<float>& source) override
	{
		fSource = &source;
		fInput = 0;
		fBand.reset();
		// Half a filter of silence first, as the voices did: the first output is source frame 0.
		fBand.inp_data = nullptr;
		fBand.inp_count = fBand.inpsize() / 2 - 1;
		fBand.out_data = nullptr;
		fBand.out_count = 1 << 20;
		fBand.process();
	}
	void Produce(float* out, int32 frames, double speed) override
	{
		fBand.set_rratio(1.0 / (speed * fRatio));
		fBand.out_data = out;
		fBand.out_count = (unsigned)frames;
		while (fBand.out_count > 0 && fInput < (int64)fSource->size()) {
			const unsigned offered = (unsigned)(fSource->size() - fInput);
			fBand.inp_data = const_cast<float*>(fSource->data()) + fInput;
			fBand.inp_count = offered;
			fBand.process();
			fInput += offered - fBand.inp_count;
		}
	}

private:
	const double fRatio = 1.0 / (0.95 * kTopSpeed);
	VResampler fBand;
	const std::vector<float>* fSource = nullptr;
	int64 fInput = 0;
};

class NewConverter : public Converter {
public:
	NewConverter() : fFilter(BandFilter::ForTopSpeed(kTopSpeed)) {}
	void Start(const std::vector<float>& source) override
	{
		fSource = &source;
		fPosition = 0;
	}
	void Produce(float* out, int32 frames, double speed) override
	{
		fFilter->Render(fSource->data(), (int64)fSource->size(), 1, &fPosition, speed, out,
			frames);
	}

private:
	std::shared_ptr<const BandFilter> fFilter;
	const std::vector<float>* fSource = nullptr;
	double fPosition = 0;
};

// Gain (dB against `amplitude`) and residual (dB below the fit) of a sine of `cycles` a frame
// fitted to `y`.
void fit_sine(const float* y, int32 count, double cycles, double amplitude, double* gain,
	double* residual)
{
	const double w = 2 * M_PI * cycles;
	double ss = 0, sc = 0, cc = 0, ys = 0, yc = 0;
	for (int32 i = 0; i < count; i++) {
		const double s = sin(w * i), c = cos(w * i);
		ss += s * s;
		sc += s * c;
		cc += c * c;
		ys += y[i] * s;
		yc += y[i] * c;
	}
	const double det = ss * cc - sc * sc;
	const double a = (ys * cc - yc * sc) / det, b = (yc * ss - ys * sc) / det;
	double signal = 0, rest = 0;
	for (int32 i = 0; i < count; i++) {
		const double fit = a * sin(w * i) + b * cos(w * i);
		signal += fit * fit;
		rest += (y[i] - fit) * (y[i] - fit);
	}
	*gain = 20 * log10(sqrt(a * a + b * b) / amplitude);
	*residual = 10 * log10(rest / signal);
}

struct Figures {
	double ripple = 0, flatTo = 1e9, snr = 1e9, stop = -1e9, alias = -1e9, sweep = 0, ns = 0;
};

void steady_tones(Converter& converter, Figures& figures)
{
	const double speeds[] = {34100 / kRate, 44600 / kRate, 54100 / kRate};
	std::vector<float> source(kTone), out(kFit + 4000);
	for (double speed : speeds) {
		for (double hz = 250; hz < 22000; hz += 250) {
			for (int64 i = 0; i < kTone; i++)
				source[i] = (float)(0.5 * sin(2 * M_PI * hz * i / kRate));
			converter.Start(source);
			for (int32 at = 0; at < (int32)out.size(); at += kStep)
				converter.Produce(out.data() + at, kStep, speed);
			const float* steady = out.data() + 2000;
			const double outHz = hz * speed;
			if (outHz < kRate / 2 * 0.99) {
				double gain, residual;
				fit_sine(steady, kFit, outHz / kRate, 0.5, &gain, &residual);
				if (hz <= 15000) {
					figures.ripple = fmax(figures.ripple, fabs(gain));
					figures.snr = fmin(figures.snr, -residual);
				}
				if (fabs(gain) > 0.1)
					figures.flatTo = fmin(figures.flatTo, hz);
				if (hz >= 19000)
					figures.stop = fmax(figures.stop, gain);
			} else {
				double energy = 0;
				for (int32 i = 0; i < kFit; i++)
					energy += (double)steady[i] * steady[i];
				const double level = 10 * log10(energy / kFit / 0.125 + 1e-30);
				figures.alias = fmax(figures.alias, level);
				if (hz >= 19000)
					figures.stop = fmax(figures.stop, level);
			}
		}
	}
}

// A sine swept from 20 Hz to 20 kHz over 4 s of source, through a pass whose speed glides
// from 34100 / 44100 to the top and back in steps of kStep frames: the output is compared with
// the swept sine at the source positions the steps reach, wherever the output frequency lies
// below 15 kHz (where both filters are flat).
void gliding_sweep(Converter& converter, Figures& figures)
{
	const int64 frames = 4 * (int64)kRate;
	const double k = log(20000.0 / 20.0) / frames;
	auto phase = [&](double p) { return 2 * M_PI * 20.0 / kRate * (exp(k * p) - 1) / k; };
	auto frequency = [&](double p) { return 20.0 * exp(k * p); };
	std::vector<float> source(frames);
	for (int64 i = 0; i < frames; i++)
		source[i] = (float)(0.5 * sin(phase((double)i)));
	converter.Start(source);
	std::vector<float> out(kStep);
	double position = 0, error = 0, signal = 0;
	for (int64 step = 0; position < frames - 200; step++) {
		const double speed = 34100 / kRate
			+ (kTopSpeed - 34100 / kRate) * 0.5 * (1 - cos(2 * M_PI * step / 2000.0));
		converter.Produce(out.data(), kStep, speed);
		for (int32 i = 0; i < kStep; i++, position += speed) {
			if (position < 200 || frequency(position) * speed > 15000)
				continue;
			const double exact = 0.5 * sin(phase(position));
			error += (out[i] - exact) * (out[i] - exact);
			signal += exact * exact;
		}
	}
	figures.sweep = 10 * log10(signal / error);
}

void cost(Converter& converter, Figures& figures)
{
	std::vector<float> source(10 * (int64)kRate);
	for (size_t i = 0; i < source.size(); i++)
		source[i] = (float)(0.5 * sin(i * 0.05));
	std::vector<float> out(kStep);
	int64 frames = 0;
	double best = 1e30;
	for (int32 round = 0; round < 5; round++) {
		converter.Start(source);
		const double start = now_ns();
		for (int64 step = 0; step < 20000; step++) {
			const double speed = 0.9 + 0.2 * (double)(step % 1000) / 1000;
			converter.Produce(out.data(), kStep, speed);
		}
		best = fmin(best, (now_ns() - start) / (20000.0 * kStep));
		frames += 20000 * kStep;
	}
	figures.ns = best;
}

Figures measure(Converter& converter)
{
	Figures figures;
	steady_tones(converter, figures);
	gliding_sweep(converter, figures);
	cost(converter, figures);
	return figures;
}

void print(const char* name, const Figures& f)
{
	printf("%-4s ripple to 15 kHz %.4f dB, flat (0.1 dB) to %.0f Hz, residual to 15 kHz %.1f dB "
		"down, stop band from 19 kHz %.1f dB, aliasing %.1f dB, gliding sweep %.1f dB down, "
		"%.1f ns a frame\n", name, f.ripple, f.flatTo, f.snr, f.stop, f.alias, f.sweep, f.ns);
}

}  // namespace

int main()
{
	OldConverter old;
	NewConverter now;
	const Figures a = measure(old);
	const Figures b = measure(now);
	print("old", a);
	print("new", b);
	printf("ripple_15k_db=%.4f flat_to_hz=%.0f snr_15k_db=%.1f stop_19k_db=%.1f alias_db=%.1f "
		"sweep_db=%.1f ns_per_frame=%.1f old_ripple_15k_db=%.4f old_flat_to_hz=%.0f "
		"old_snr_15k_db=%.1f old_stop_19k_db=%.1f old_alias_db=%.1f old_sweep_db=%.1f "
		"old_ns_per_frame=%.1f cost_ratio=%.2f\n", b.ripple, b.flatTo, b.snr, b.stop, b.alias,
		b.sweep, b.ns, a.ripple, a.flatTo, a.snr, a.stop, a.alias, a.sweep, a.ns, a.ns / b.ns);
	return 0;
}
