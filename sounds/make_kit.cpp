// make_kit: synthesises Klapo's small drum kit as 16-bit 44.1 kHz mono WAV files.
//
//   make_kit <folder>
//
// Writes kick.wav, snare.wav, closed-hat.wav, open-hat.wav, clap.wav, rim.wav, tom.wav and
// cowbell.wav into <folder> (created if missing). Everything is computed here from oscillators,
// noise and filters with a fixed seed, so every build produces the same bytes. Each sound starts
// from silence within half a millisecond, ends on an exact zero and peaks at -12 dBFS, so that
// all eight tracks hitting at once at the default gain (0.5) stay well below full scale.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

constexpr int kRate = 44100;
constexpr double kPi = 3.14159265358979323846;
constexpr double kPeak = 0.251;  // -12 dBFS

using Samples = std::vector<double>;

// Small deterministic white-noise source (xorshift64*), uniform in [-1, 1).
class Noise {
public:
    explicit Noise(uint64_t seed) : state(seed ? seed : 1) {}
    double Next()
    {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        uint64_t r = state * 0x2545F4914F6CDD1DULL;
        return (double)(r >> 11) / (double)(1ULL << 52) - 1.0;
    }

private:
    uint64_t state;
};

// Second-order filter with the usual cookbook coefficients (direct form I).
class Biquad {
public:
    static Biquad LowPass(double freq, double q) { return Make(freq, q, 0); }
    static Biquad HighPass(double freq, double q) { return Make(freq, q, 1); }
    static Biquad BandPass(double freq, double q) { return Make(freq, q, 2); }

    double Process(double x)
    {
        double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }

private:
    static Biquad Make(double freq, double q, int kind)
    {
        Biquad f;
        double w = 2.0 * kPi * freq / kRate;
        double alpha = std::sin(w) / (2.0 * q);
        double c = std::cos(w);
        double a0 = 1.0 + alpha;
        if (kind == 0) {
            f.b0 = (1.0 - c) / 2.0;
            f.b1 = 1.0 - c;
            f.b2 = (1.0 - c) / 2.0;
        } else if (kind == 1) {
            f.b0 = (1.0 + c) / 2.0;
            f.b1 = -(1.0 + c);
            f.b2 = (1.0 + c) / 2.0;
        } else {
            f.b0 = alpha;
            f.b1 = 0.0;
            f.b2 = -alpha;
        }
        f.a1 = -2.0 * c;
        f.a2 = 1.0 - alpha;
        f.b0 /= a0;
        f.b1 /= a0;
        f.b2 /= a0;
        f.a1 /= a0;
        f.a2 /= a0;
        return f;
    }

    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
};

int Frames(double seconds) { return (int)std::lround(seconds * kRate); }

double Time(int i) { return (double)i / kRate; }

// Exponential decay with time constant tau, in seconds.
double Decay(double t, double tau) { return std::exp(-t / tau); }

// A pitch sweep from f0 down to f1 with time constant tau: returns the phase advance per sample
// at time t, integrated by the caller.
double Sweep(double t, double f0, double f1, double tau) { return f1 + (f0 - f1) * Decay(t, tau); }

// Band-limited-enough square wave for the metallic voices: a few odd harmonics.
double Square(double phase)
{
    double s = 0.0;
    for (int k = 1; k <= 7; k += 2)
        s += std::sin(k * phase) / k;
    return s * (4.0 / kPi);
}

Samples Kick()
{
    Samples out(Frames(0.55));
    Noise noise(11);
    Biquad click = Biquad::LowPass(3000.0, 0.7);
    double phase = 0.0;
    for (int i = 0; i < (int)out.size(); i++) {
        double t = Time(i);
        phase += 2.0 * kPi * Sweep(t, 160.0, 48.0, 0.035) / kRate;
        double body = std::sin(phase) * Decay(t, 0.22);
        double beater = click.Process(noise.Next()) * Decay(t, 0.004) * 0.6;
        out[i] = std::tanh(1.6 * (body + beater));
    }
    return out;
}

Samples Snare()
{
    Samples out(Frames(0.35));
    Noise noise(22);
    Biquad high = Biquad::HighPass(1200.0, 0.7);
    Biquad air = Biquad::LowPass(9000.0, 0.7);
    double p1 = 0.0, p2 = 0.0;
    for (int i = 0; i < (int)out.size(); i++) {
        double t = Time(i);
        p1 += 2.0 * kPi * Sweep(t, 230.0, 185.0, 0.02) / kRate;
        p2 += 2.0 * kPi * 330.0 / kRate;
        double body = (0.7 * std::sin(p1) + 0.35 * std::sin(p2)) * Decay(t, 0.045);
        double wires = air.Process(high.Process(noise.Next())) * Decay(t, 0.085);
        out[i] = body + 1.3 * wires;
    }
    return out;
}

// The shared metal of both hats: six detuned squares through a high band, plus bright noise.
Samples Hat(double seconds, double tau, uint64_t seed)
{
    static const double kRatios[] = {1.0, 1.4471, 1.6170, 1.9265, 2.5028, 2.6637};
    Samples out(Frames(seconds));
    Noise noise(seed);
    Biquad band = Biquad::BandPass(9500.0, 0.9);
    Biquad high = Biquad::HighPass(7000.0, 0.7);
    Biquad noiseHigh = Biquad::HighPass(7500.0, 0.7);
    Biquad noiseHigh2 = Biquad::HighPass(7500.0, 0.7);
    double phases[6] = {};
    for (int i = 0; i < (int)out.size(); i++) {
        double t = Time(i);
        double metal = 0.0;
        for (int k = 0; k < 6; k++) {
            phases[k] += 2.0 * kPi * 320.0 * kRatios[k] / kRate;
            metal += Square(phases[k]);
        }
        double tone = high.Process(band.Process(metal / 6.0));
        double hiss = noiseHigh2.Process(noiseHigh.Process(noise.Next())) * 0.5;
        out[i] = (tone + hiss) * Decay(t, tau);
    }
    return out;
}

Samples Clap()
{
    Samples out(Frames(0.4));
    Noise noise(33);
    Biquad band = Biquad::BandPass(1250.0, 1.6);
    Biquad high = Biquad::HighPass(600.0, 0.7);
    const double bursts[] = {0.0, 0.011, 0.023, 0.034};
    for (int i = 0; i < (int)out.size(); i++) {
        double t = Time(i);
        double env = 0.0;
        for (double start : bursts)
            if (t >= start)
                env = std::max(env, Decay(t - start, 0.0045));
        if (t >= bursts[3])
            env = std::max(env, 0.75 * Decay(t - bursts[3], 0.075));
        out[i] = high.Process(band.Process(noise.Next())) * env;
    }
    return out;
}

Samples Rim()
{
    Samples out(Frames(0.12));
    Noise noise(44);
    Biquad band = Biquad::BandPass(2200.0, 3.0);
    double p1 = 0.0, p2 = 0.0;
    for (int i = 0; i < (int)out.size(); i++) {
        double t = Time(i);
        p1 += 2.0 * kPi * 1700.0 / kRate;
        p2 += 2.0 * kPi * 820.0 / kRate;
        double tone = (0.6 * std::sin(p1) + 0.5 * std::sin(p2)) * Decay(t, 0.012);
        double crack = band.Process(noise.Next()) * Decay(t, 0.004) * 2.0;
        out[i] = std::tanh(2.0 * (tone + crack));
    }
    return out;
}

Samples Tom()
{
    Samples out(Frames(0.6));
    Noise noise(55);
    Biquad skin = Biquad::BandPass(600.0, 1.0);
    double phase = 0.0;
    for (int i = 0; i < (int)out.size(); i++) {
        double t = Time(i);
        phase += 2.0 * kPi * Sweep(t, 190.0, 112.0, 0.08) / kRate;
        double body = std::sin(phase) * Decay(t, 0.2);
        double stick = skin.Process(noise.Next()) * Decay(t, 0.006) * 0.4;
        out[i] = std::tanh(1.3 * (body + stick));
    }
    return out;
}

Samples Cowbell()
{
    Samples out(Frames(0.45));
    Biquad band = Biquad::BandPass(950.0, 1.2);
    double p1 = 0.0, p2 = 0.0;
    for (int i = 0; i < (int)out.size(); i++) {
        double t = Time(i);
        p1 += 2.0 * kPi * 545.0 / kRate;
        p2 += 2.0 * kPi * 815.0 / kRate;
        double tone = band.Process(0.5 * Square(p1) + 0.5 * Square(p2));
        double env = 0.65 * Decay(t, 0.018) + 0.35 * Decay(t, 0.12);
        out[i] = tone * env;
    }
    return out;
}

// Fade in over 0.5 ms, fade out over the last quarter (raised cosine, at least 8 ms) so the sound ends on an exact
// zero, then scale the peak to -12 dBFS.
void Finish(Samples& s)
{
    int in = Frames(0.0005);
    int out = std::max(Frames(0.008), (int)s.size() / 4);
    int n = (int)s.size();
    for (int i = 0; i < in && i < n; i++)
        s[i] *= (double)i / in;
    for (int i = 0; i < out && i < n; i++)
        s[n - 1 - i] *= 0.5 - 0.5 * std::cos(kPi * i / out);
    double peak = 0.0;
    for (double v : s)
        peak = std::max(peak, std::fabs(v));
    if (peak > 0.0)
        for (double& v : s)
            v *= kPeak / peak;
}

void PutLE(std::vector<uint8_t>& b, uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; i++)
        b.push_back((uint8_t)(v >> (8 * i)));
}

bool WriteWav(const std::string& path, const Samples& s)
{
    uint32_t dataBytes = (uint32_t)s.size() * 2;
    std::vector<uint8_t> b;
    b.insert(b.end(), {'R', 'I', 'F', 'F'});
    PutLE(b, 36 + dataBytes, 4);
    b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    PutLE(b, 16, 4);          // fmt chunk size
    PutLE(b, 1, 2);           // PCM
    PutLE(b, 1, 2);           // mono
    PutLE(b, kRate, 4);       // frames per second
    PutLE(b, kRate * 2, 4);   // bytes per second
    PutLE(b, 2, 2);           // bytes per frame
    PutLE(b, 16, 2);          // bits per sample
    b.insert(b.end(), {'d', 'a', 't', 'a'});
    PutLE(b, dataBytes, 4);
    for (double v : s) {
        long q = std::lround(std::clamp(v, -1.0, 1.0) * 32767.0);
        PutLE(b, (uint32_t)(int16_t)q, 2);
    }
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = std::fwrite(b.data(), 1, b.size(), f) == b.size();
    return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_kit <folder>\n");
        return 2;
    }
    std::string dir = argv[1];
    if (mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) {
        std::fprintf(stderr, "make_kit: cannot create %s: %s\n", dir.c_str(), std::strerror(errno));
        return 1;
    }
    struct Sound {
        const char* name;
        Samples samples;
    } kit[] = {
        {"kick.wav", Kick()},
        {"snare.wav", Snare()},
        {"closed-hat.wav", Hat(0.12, 0.022, 66)},
        {"open-hat.wav", Hat(0.6, 0.16, 77)},
        {"clap.wav", Clap()},
        {"rim.wav", Rim()},
        {"tom.wav", Tom()},
        {"cowbell.wav", Cowbell()},
    };
    for (Sound& s : kit) {
        Finish(s.samples);
        std::string path = dir + "/" + s.name;
        if (!WriteWav(path, s.samples)) {
            std::fprintf(stderr, "make_kit: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
            return 1;
        }
    }
    return 0;
}
