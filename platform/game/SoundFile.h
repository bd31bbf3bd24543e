// Decoding a whole sound file into float frames, with the size checks made before any memory
// is taken.
#pragma once

#include <SupportDefs.h>

#include <string>
#include <vector>

// Limits of a decodable file.
static constexpr int32 kMinFileRate = 1000;
static constexpr int32 kMaxFileRate = 768000;
static constexpr int32 kMaxFileChannels = 64;
static constexpr int64 kMaxDecodedBytes = 256LL * 1024 * 1024;
static constexpr int64 kMaxSeconds = 5 * 60;

// Interleaved float frames of one or two channels (more channels keep their first two).
struct SoundData {
	float* samples = nullptr;  // malloc'ed; free() releases it
	int64 frames = 0;
	int32 channels = 0;        // 1 or 2
	int32 fileChannels = 0;    // as the file has them
	double rate = 0;           // the file's own frame rate
};

// Any thread except the audio callback. Reads the whole file at `path`. B_OK and `data` filled,
// or an error and `data` untouched: B_ENTRY_NOT_FOUND, B_IS_A_DIRECTORY, B_PERMISSION_DENIED,
// B_BAD_DATA (not audio, empty, or a format outside the limits), B_NO_MEMORY.
status_t decode_sound_file(const char* path, SoundData& data);

// Any thread. The file name endings (without the dot, lower case) of the formats the decoder
// reads: those libsndfile lists, and the other usual endings of the same formats.
std::vector<std::string> sound_file_extensions();
