// Helpers for sound tests: sound files written on the spot, rendering through the offline
// device, and measurements of what came out.
#pragma once

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <SupportDefs.h>

// A fresh folder under /tmp, removed with everything in it when the object goes.
class TempFolder {
public:
	TempFolder();
	~TempFolder();
	std::string Path(const char* name) const { return fPath + "/" + name; }
	const std::string& Path() const { return fPath; }

private:
	std::string fPath;
};

// Writes `frames` frames of `channels` channels at `rate` with libsndfile; `sample(frame,
// channel)` gives each value. `format` is an SF_FORMAT_* combination (WAV float by default).
bool write_sound(const std::string& path, int64 frames, int32 channels, int32 rate,
	const std::function<float(int64, int32)>& sample, int format = 0);

// A sine of `hz` at `amplitude` for `frames` frames, mono, at `rate`.
bool write_sine(const std::string& path, double hz, int64 frames, int32 rate = 44100,
	float amplitude = 0.5f);

// Writes raw bytes to a file.
bool write_bytes(const std::string& path, const std::string& bytes);

// Renders `frames` stereo frames through the offline device.
std::vector<float> render(int64 frames);

// One channel (0 left, 1 right) of interleaved stereo.
std::vector<float> channel(const std::vector<float>& stereo, int32 which);

// The left channel of a stereo sound file; empty when it is not one.
std::vector<float> read_left_channel(const std::string& path);

// Frequency of a steady tone, from the interpolated positions of its rising zero crossings.
double measure_hz(const std::vector<float>& samples, int64 from, int64 to, int32 rate = 44100);

// Index of the first sample from `from` on whose magnitude exceeds `threshold`, or -1.
int64 first_above(const std::vector<float>& samples, float threshold, int64 from = 0);

// Largest magnitude within [from, to).
float peak(const std::vector<float>& samples, int64 from, int64 to);
