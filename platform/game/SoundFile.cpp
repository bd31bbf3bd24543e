#include "SoundFile.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <unistd.h>

#include <sndfile.h>

#include <SafeOpen.h>

namespace {

constexpr sf_count_t kReadChunkFrames = 4096;

// What libsndfile reports is checked before anything is allocated: it accepts headers with
// absurd rates and declares frame counts far beyond the bytes in the file.
bool format_fits(const SF_INFO& info)
{
	if (info.samplerate < kMinFileRate || info.samplerate > kMaxFileRate)
		return false;
	if (info.channels < 1 || info.channels > kMaxFileChannels)
		return false;
	if (info.frames <= 0)
		return false;
	if (info.frames > (sf_count_t)kMaxSeconds * info.samplerate)
		return false;
	if (info.frames > kMaxDecodedBytes / 4 / info.channels)
		return false;
	return true;
}

// The open's errno as the decoder reports it.
status_t open_error(int error)
{
	switch (error) {
		case EACCES:
		case EPERM: return B_PERMISSION_DENIED;
		case EISDIR: return B_IS_A_DIRECTORY;
		case ENOENT:
		case ENOTDIR: return B_ENTRY_NOT_FOUND;
		default: return B_BAD_DATA;
	}
}

}  // namespace

status_t decode_sound_file(const char* path, SoundData& data)
{
	if (path == nullptr || path[0] == '\0')
		return B_ENTRY_NOT_FOUND;
	// Opened once and checked on the descriptor, which libsndfile then reads: the name is
	// never looked up again, so nothing swapped in meanwhile (a FIFO) can block the caller, and
	// no length limit of libsndfile's own applies to it.
	int fd = OpenRegularFile(path, nullptr);
	if (fd < 0)
		return open_error(errno);
	struct Descriptor {
		int fd;
		~Descriptor() { close(fd); }
	} owned{fd};

	SF_INFO info = {};
	SNDFILE* file = sf_open_fd(fd, SFM_READ, &info, SF_FALSE);
	if (file == nullptr)
		return B_BAD_DATA;
	if (!format_fits(info)) {
		sf_close(file);
		return B_BAD_DATA;
	}

	int32 keep = info.channels >= 2 ? 2 : 1;
	float* samples = (float*)malloc((size_t)info.frames * keep * sizeof(float));
	float* chunk = (float*)malloc((size_t)kReadChunkFrames * info.channels * sizeof(float));
	if (samples == nullptr || chunk == nullptr) {
		free(samples);
		free(chunk);
		sf_close(file);
		return B_NO_MEMORY;
	}

	// The declared frame count is only an upper bound: read until the file runs dry.
	sf_count_t got = 0;
	while (got < info.frames) {
		sf_count_t want = info.frames - got;
		if (want > kReadChunkFrames)
			want = kReadChunkFrames;
		sf_count_t read = sf_readf_float(file, chunk, want);
		if (read <= 0)
			break;
		for (sf_count_t i = 0; i < read; i++) {
			for (int32 c = 0; c < keep; c++) {
				float value = chunk[i * info.channels + c];
				samples[(got + i) * keep + c] = std::isfinite(value) ? value : 0.0f;
			}
		}
		got += read;
	}
	free(chunk);
	sf_close(file);

	if (got == 0) {
		free(samples);
		return B_BAD_DATA;
	}
	if (got < info.frames) {
		float* shrunk = (float*)realloc(samples, (size_t)got * keep * sizeof(float));
		if (shrunk != nullptr)
			samples = shrunk;
	}

	data.samples = samples;
	data.frames = got;
	data.channels = keep;
	data.fileChannels = info.channels;
	data.rate = info.samplerate;
	return B_OK;
}

std::vector<std::string> sound_file_extensions()
{
	// libsndfile names one ending per format it knows; the other usual endings of those
	// formats follow.
	std::vector<std::string> extensions;
	int count = 0;
	sf_command(nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &count, sizeof(count));
	for (int i = 0; i < count; i++) {
		SF_FORMAT_INFO info = {};
		info.format = i;
		if (sf_command(nullptr, SFC_GET_FORMAT_MAJOR, &info, sizeof(info)) == 0
			&& info.extension != nullptr && info.extension[0] != '\0')
			extensions.push_back(info.extension);
	}
	for (const char* alias : {"aif", "aifc", "snd", "ogg", "opus", "mp2", "mp3", "svx"})
		extensions.push_back(alias);
	return extensions;
}
