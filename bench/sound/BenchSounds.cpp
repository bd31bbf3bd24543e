#include "BenchSounds.h"

#include <cmath>
#include <ctime>
#include <unistd.h>
#include <vector>

#include <sndfile.h>

namespace {

std::string write(const char* name, int channels, long frames, float (*sample)(long, int))
{
	std::string path = std::string("/tmp/klapo-bench-") + std::to_string(getpid()) + "-" + name;
	SF_INFO info = {};
	info.samplerate = 44100;
	info.channels = channels;
	info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
	SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
	std::vector<float> block(4096 * channels);
	for (long done = 0; done < frames;) {
		long count = frames - done < 4096 ? frames - done : 4096;
		for (long i = 0; i < count; i++) {
			for (int c = 0; c < channels; c++)
				block[i * channels + c] = sample(done + i, c);
		}
		sf_writef_float(file, block.data(), count);
		done += count;
	}
	sf_close(file);
	return path;
}

}  // namespace

std::string write_bench_tone(double seconds)
{
	return write("tone.wav", 2, (long)(seconds * 44100), [](long i, int c) {
		return 0.2f * (float)sin(2 * M_PI * (c == 0 ? 220.0 : 221.5) * i / 44100);
	});
}

std::string write_bench_click()
{
	return write("click.wav", 1, 20, [](long, int) { return 0.8f; });
}

double thread_seconds()
{
	timespec now;
	clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
	return (double)now.tv_sec + (double)now.tv_nsec * 1e-9;
}
