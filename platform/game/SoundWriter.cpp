#include "SoundWriter.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <strings.h>
#include <unistd.h>

#include <sndfile.h>

namespace {

struct FormatName {
	const char* name;
	SoundFileFormat format;
	int sndfileFormat;
};

const FormatName kFormats[] = {
	{"wav16", SoundFileFormat::kWav16, SF_FORMAT_WAV | SF_FORMAT_PCM_16},
	{"wav24", SoundFileFormat::kWav24, SF_FORMAT_WAV | SF_FORMAT_PCM_24},
	{"float", SoundFileFormat::kFloat, SF_FORMAT_WAV | SF_FORMAT_FLOAT},
	{"flac", SoundFileFormat::kFlac, SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
	{"aiff", SoundFileFormat::kAiff, SF_FORMAT_AIFF | SF_FORMAT_PCM_24},
	{"vorbis", SoundFileFormat::kVorbis, SF_FORMAT_OGG | SF_FORMAT_VORBIS},
};

struct Ending {
	const char* ending;
	SoundFileFormat format;
};

const Ending kEndings[] = {
	{".wav", SoundFileFormat::kWav24},
	{".flac", SoundFileFormat::kFlac},
	{".aiff", SoundFileFormat::kAiff},
	{".aif", SoundFileFormat::kAiff},
	{".ogg", SoundFileFormat::kVorbis},
};

// libsndfile writes into a growing buffer through these.
struct Memory {
	std::vector<char>* bytes;
	sf_count_t position;
};

sf_count_t memory_length(void* data)
{
	return (sf_count_t)static_cast<Memory*>(data)->bytes->size();
}

sf_count_t memory_seek(sf_count_t offset, int whence, void* data)
{
	Memory* memory = static_cast<Memory*>(data);
	sf_count_t base = whence == SEEK_CUR ? memory->position
		: whence == SEEK_END ? (sf_count_t)memory->bytes->size() : 0;
	if (base + offset < 0)
		return -1;
	memory->position = base + offset;
	return memory->position;
}

sf_count_t memory_read(void* out, sf_count_t count, void* data)
{
	Memory* memory = static_cast<Memory*>(data);
	sf_count_t size = (sf_count_t)memory->bytes->size();
	sf_count_t got = memory->position >= size ? 0
		: (count < size - memory->position ? count : size - memory->position);
	if (got > 0)
		memcpy(out, memory->bytes->data() + memory->position, (size_t)got);
	memory->position += got;
	return got;
}

sf_count_t memory_write(const void* in, sf_count_t count, void* data)
{
	Memory* memory = static_cast<Memory*>(data);
	size_t end = (size_t)(memory->position + count);
	if (end > memory->bytes->size())
		memory->bytes->resize(end);
	memcpy(memory->bytes->data() + memory->position, in, (size_t)count);
	memory->position += count;
	return count;
}

sf_count_t memory_tell(void* data)
{
	return static_cast<Memory*>(data)->position;
}

// Or into a file, with the same meaning of length and position: the furthest byte written,
// and where the next read or write goes (a write past the end leaves zeros before it, as a
// file's hole reads).
struct Descriptor {
	int fd;
	sf_count_t position;
	sf_count_t length;
	int error;  // of the first failed write
};

sf_count_t descriptor_length(void* data)
{
	return static_cast<Descriptor*>(data)->length;
}

sf_count_t descriptor_seek(sf_count_t offset, int whence, void* data)
{
	Descriptor* file = static_cast<Descriptor*>(data);
	sf_count_t base = whence == SEEK_CUR ? file->position
		: whence == SEEK_END ? file->length : 0;
	if (base + offset < 0)
		return -1;
	file->position = base + offset;
	return file->position;
}

sf_count_t descriptor_read(void* out, sf_count_t count, void* data)
{
	Descriptor* file = static_cast<Descriptor*>(data);
	sf_count_t got = 0;
	while (got < count) {
		ssize_t read = pread(file->fd, static_cast<char*>(out) + got, (size_t)(count - got),
			(off_t)(file->position + got));
		if (read < 0 && errno == EINTR)
			continue;
		if (read <= 0)
			break;
		got += read;
	}
	file->position += got;
	return got;
}

sf_count_t descriptor_write(const void* in, sf_count_t count, void* data)
{
	Descriptor* file = static_cast<Descriptor*>(data);
	sf_count_t put = 0;
	while (put < count) {
		ssize_t wrote = pwrite(file->fd, static_cast<const char*>(in) + put,
			(size_t)(count - put), (off_t)(file->position + put));
		if (wrote < 0 && errno == EINTR)
			continue;
		if (wrote <= 0) {
			if (file->error == 0)
				file->error = wrote < 0 ? errno : EIO;
			break;
		}
		put += wrote;
	}
	file->position += put;
	if (file->position > file->length)
		file->length = file->position;
	return put;
}

sf_count_t descriptor_tell(void* data)
{
	return static_cast<Descriptor*>(data)->position;
}

}  // namespace

bool sound_file_format_named(const char* name, SoundFileFormat* format)
{
	for (const FormatName& entry : kFormats) {
		if (name != nullptr && strcmp(name, entry.name) == 0) {
			*format = entry.format;
			return true;
		}
	}
	return false;
}

bool sound_file_format_for_name(const std::string& name, SoundFileFormat* format)
{
	for (const Ending& entry : kEndings) {
		const size_t length = strlen(entry.ending);
		if (name.size() > length && name[name.size() - length - 1] != '/'
			&& strcasecmp(name.c_str() + name.size() - length, entry.ending) == 0) {
			*format = entry.format;
			return true;
		}
	}
	return false;
}

struct SoundFileWriter::Encoder {
	Memory memory{nullptr, 0};
	Descriptor descriptor{-1, 0, 0, 0};
	SF_VIRTUAL_IO io{};
	SNDFILE* file = nullptr;
};

SoundFileWriter::SoundFileWriter(SoundFileFormat format, int32 rate)
	:
	fFormat(format),
	fEncoder(new Encoder())
{
	fEncoder->memory = Memory{&fBytes, 0};
	fEncoder->io = {memory_length, memory_seek, memory_read, memory_write, memory_tell};
	Open(format, rate);
}

SoundFileWriter::SoundFileWriter(SoundFileFormat format, int32 rate, int fd)
	:
	fFormat(format),
	fEncoder(new Encoder())
{
	fEncoder->descriptor = Descriptor{fd, 0, 0, 0};
	fEncoder->io = {descriptor_length, descriptor_seek, descriptor_read, descriptor_write,
		descriptor_tell};
	Open(format, rate);
}

void SoundFileWriter::Open(SoundFileFormat format, int32 rate)
{
	SF_INFO info = {};
	info.samplerate = rate;
	info.channels = 2;
	for (const FormatName& entry : kFormats) {
		if (entry.format == format)
			info.format = entry.sndfileFormat;
	}
	void* where = fEncoder->memory.bytes != nullptr ? static_cast<void*>(&fEncoder->memory)
		: static_cast<void*>(&fEncoder->descriptor);
	fEncoder->file = sf_open_virtual(&fEncoder->io, SFM_WRITE, &info, where);
	if (fEncoder->file == nullptr) {
		fProblem = sf_strerror(nullptr);
		fStatus = B_ERROR;
		return;
	}
	fStatus = B_OK;
}

int SoundFileWriter::WriteError() const
{
	return fEncoder->descriptor.error;
}

SoundFileWriter::~SoundFileWriter()
{
	if (fEncoder->file != nullptr)
		sf_close(fEncoder->file);
}

status_t SoundFileWriter::Write(const float* frames, int64 count)
{
	if (fStatus != B_OK || fEncoder->file == nullptr)
		return B_NO_INIT;
	const int64 samples = count * 2;
	for (int64 i = 0; i < samples; i++) {
		if (frames[i] >= 1.0f || frames[i] <= -1.0f)
			fClamped++;
	}
	if (fFormat == SoundFileFormat::kFloat || fFormat == SoundFileFormat::kVorbis) {
		if (sf_writef_float(fEncoder->file, frames, count) != count || WriteError() != 0)
			Failed();
		return fStatus;
	}
	// Integers left-justified in 32 bits, as libsndfile takes them.
	fScratch.resize((size_t)samples);
	const bool dither = fFormat == SoundFileFormat::kWav16;
	const double steps = dither ? 32767.0 : 8388607.0;
	const int32 shift = dither ? 16 : 8;
	for (int64 i = 0; i < samples; i++) {
		double value = (double)frames[i] * steps;
		if (dither) {
			// Two uniform values of one step each: triangular noise over two steps.
			double noise = 0;
			for (int32 k = 0; k < 2; k++) {
				fNoise ^= fNoise << 13;
				fNoise ^= fNoise >> 7;
				fNoise ^= fNoise << 17;
				noise += (double)(fNoise >> 11) / 9007199254740992.0 - 0.5;
			}
			value += noise;
		}
		double rounded = std::floor(value + 0.5);
		if (rounded > steps)
			rounded = steps;
		if (rounded < -steps - 1)
			rounded = -steps - 1;
		fScratch[(size_t)i] = (int32)rounded * (1 << shift);
	}
	if (sf_writef_int(fEncoder->file, fScratch.data(), count) != count || WriteError() != 0)
		Failed();
	return fStatus;
}

status_t SoundFileWriter::Finish()
{
	if (fEncoder->file == nullptr)
		return B_NO_INIT;
	sf_write_sync(fEncoder->file);
	int result = sf_close(fEncoder->file);
	fEncoder->file = nullptr;
	if (WriteError() != 0 && fStatus == B_OK)
		Failed();
	if (result != 0 && fStatus == B_OK) {
		fProblem = sf_error_number(result);
		fStatus = B_ERROR;
	}
	return fStatus;
}

void SoundFileWriter::Failed()
{
	fStatus = B_ERROR;
	// The file's own error says more than the encoder's.
	if (WriteError() != 0)
		fProblem = strerror(WriteError());
	else if (fEncoder->file != nullptr)
		fProblem = sf_strerror(fEncoder->file);
}
