// Encoding float stereo frames into a sound file held in memory, for the caller to write to
// disk in one piece (atomically, so that a failed render leaves no partial file).
#pragma once

#include <SupportDefs.h>

#include <memory>
#include <string>
#include <vector>

enum class SoundFileFormat {
	kWav16,  // 16-bit WAV, dithered (triangular noise of one step)
	kWav24,  // 24-bit WAV, rounded
	kFloat,  // 32-bit float WAV, the samples as they are
	kFlac,   // 24-bit FLAC, rounded
	kAiff,   // 24-bit AIFF, rounded
	kVorbis,  // Ogg Vorbis, from the samples as they are
};

// The format named `name` ("wav16", "wav24", "float", "flac", "aiff", "vorbis"); false for any
// other name.
bool sound_file_format_named(const char* name, SoundFileFormat* format);
static constexpr const char* kSoundFileFormatNames = "wav16, wav24, float, flac, aiff, vorbis";

// The format a file name's ending asks for, in any case: .wav 24-bit WAV, .flac FLAC, .aiff and
// .aif AIFF, .ogg Vorbis; false for any other name.
bool sound_file_format_for_name(const std::string& name, SoundFileFormat* format);
static constexpr const char* kSoundFileEndings = ".wav, .flac, .aiff, .aif, .ogg";

class SoundFileWriter {
public:
	// Any thread except the audio callback. Stereo at `rate`.
	SoundFileWriter(SoundFileFormat format, int32 rate);
	~SoundFileWriter();

	// B_OK when the encoder is ready; otherwise the reason is in Problem().
	status_t InitCheck() const { return fStatus; }
	const std::string& Problem() const { return fProblem; }

	// Appends `frames` interleaved stereo frames. Integer formats clamp to full scale; every
	// sample at or beyond it is counted in ClampedSamples().
	status_t Write(const float* frames, int64 count);
	// Ends the file; its bytes are then in Bytes().
	status_t Finish();
	const std::vector<char>& Bytes() const { return fBytes; }

	int64 ClampedSamples() const { return fClamped; }

private:
	struct Encoder;

	SoundFileFormat fFormat;
	std::unique_ptr<Encoder> fEncoder;
	std::vector<char> fBytes;
	std::vector<int32> fScratch;
	status_t fStatus = B_NO_INIT;
	std::string fProblem;
	int64 fClamped = 0;
	uint64 fNoise = 0x9e3779b97f4a7c15ULL;
};
