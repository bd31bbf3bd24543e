// Encoding float stereo frames into a sound file, held in memory for the caller to write in one
// piece, or written as it is encoded to a file the caller opened (an atomic write's temporary,
// so that a failed render still leaves no partial file).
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
	// Any thread except the audio callback. Stereo at `rate`, into memory.
	SoundFileWriter(SoundFileFormat format, int32 rate);
	// The same, written to `fd` as it goes: an empty regular file open for reading and writing
	// (the encoders seek back to finish their headers), which stays the caller's to close after
	// Finish or the destructor. The bytes are those the memory writer would hold.
	SoundFileWriter(SoundFileFormat format, int32 rate, int fd);
	~SoundFileWriter();

	// B_OK when the encoder is ready; otherwise the reason is in Problem().
	status_t InitCheck() const { return fStatus; }
	const std::string& Problem() const { return fProblem; }

	// Appends `frames` interleaved stereo frames. Integer formats clamp to full scale; every
	// sample at or beyond it is counted in ClampedSamples().
	status_t Write(const float* frames, int64 count);
	// Ends the file; its bytes are then in Bytes() (empty when written to a descriptor).
	status_t Finish();
	const std::vector<char>& Bytes() const { return fBytes; }
	// The errno of the first write to the descriptor that failed (a full disk), else 0.
	int WriteError() const;

	int64 ClampedSamples() const { return fClamped; }

private:
	struct Encoder;
	void Open(SoundFileFormat format, int32 rate);
	void Failed();

	SoundFileFormat fFormat;
	std::unique_ptr<Encoder> fEncoder;
	std::vector<char> fBytes;
	std::vector<int32> fScratch;
	status_t fStatus = B_NO_INIT;
	std::string fProblem;
	int64 fClamped = 0;
	uint64 fNoise = 0x9e3779b97f4a7c15ULL;
};
