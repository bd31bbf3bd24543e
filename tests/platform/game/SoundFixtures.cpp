#include "SoundFixtures.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <sndfile.h>

#include "audio/offline/OfflineAudio.h"

TempFolder::TempFolder()
{
	char pattern[] = "/tmp/klapo-sound-XXXXXX";
	const char* made = mkdtemp(pattern);
	fPath = made != nullptr ? made : "/tmp";
}

TempFolder::~TempFolder()
{
	std::error_code ignored;
	std::filesystem::permissions(fPath, std::filesystem::perms::owner_all,
		std::filesystem::perm_options::add, ignored);
	for (auto& entry : std::filesystem::recursive_directory_iterator(fPath, ignored)) {
		std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
			std::filesystem::perm_options::add, ignored);
	}
	std::filesystem::remove_all(fPath, ignored);
}

bool write_sound(const std::string& path, int64 frames, int32 channels, int32 rate,
	const std::function<float(int64, int32)>& sample, int format)
{
	SF_INFO info = {};
	info.samplerate = rate;
	info.channels = channels;
	info.format = format != 0 ? format : (SF_FORMAT_WAV | SF_FORMAT_FLOAT);
	SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
	if (file == nullptr)
		return false;
	std::vector<float> block(channels);
	for (int64 i = 0; i < frames; i++) {
		for (int32 c = 0; c < channels; c++)
			block[c] = sample(i, c);
		sf_writef_float(file, block.data(), 1);
	}
	sf_close(file);
	return true;
}

bool write_sine(const std::string& path, double hz, int64 frames, int32 rate, float amplitude)
{
	return write_sound(path, frames, 1, rate, [&](int64 i, int32) {
		return amplitude * (float)sin(2 * M_PI * hz * i / rate);
	});
}

bool write_bytes(const std::string& path, const std::string& bytes)
{
	FILE* file = fopen(path.c_str(), "wb");
	if (file == nullptr)
		return false;
	fwrite(bytes.data(), 1, bytes.size(), file);
	fclose(file);
	return true;
}

std::vector<float> render(int64 frames)
{
	std::vector<float> out(frames * 2);
	offline_audio_render(out.data(), (int32)frames);
	return out;
}

std::vector<float> read_left_channel(const std::string& path)
{
	SF_INFO info{};
	SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
	if (file == nullptr)
		return {};
	if (info.channels != 2) {
		sf_close(file);
		return {};
	}
	std::vector<float> frames((size_t)info.frames * 2);
	sf_readf_float(file, frames.data(), info.frames);
	sf_close(file);
	return channel(frames, 0);
}

std::vector<float> channel(const std::vector<float>& stereo, int32 which)
{
	std::vector<float> out(stereo.size() / 2);
	for (size_t i = 0; i < out.size(); i++)
		out[i] = stereo[2 * i + which];
	return out;
}

double measure_hz(const std::vector<float>& samples, int64 from, int64 to, int32 rate)
{
	double first = -1, last = -1;
	int crossings = 0;
	for (int64 i = from + 1; i < to && i < (int64)samples.size(); i++) {
		if (samples[i - 1] < 0 && samples[i] >= 0) {
			double at = i - 1 + samples[i - 1] / (samples[i - 1] - samples[i]);
			if (first < 0)
				first = at;
			last = at;
			crossings++;
		}
	}
	if (crossings < 2)
		return 0;
	return (crossings - 1) * rate / (last - first);
}

int64 first_above(const std::vector<float>& samples, float threshold, int64 from)
{
	for (int64 i = from; i < (int64)samples.size(); i++) {
		if (fabsf(samples[i]) > threshold)
			return i;
	}
	return -1;
}

float peak(const std::vector<float>& samples, int64 from, int64 to)
{
	float most = 0;
	for (int64 i = from; i < to && i < (int64)samples.size(); i++)
		most = fmaxf(most, fabsf(samples[i]));
	return most;
}
