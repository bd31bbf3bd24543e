/*
 * Writes sound files and odd file system entries into one folder and returns, for each, a
 * description, a path and the outcome a loader should show. Good files come from write_sound;
 * read_all takes some of them back as bytes to be cut short, and put32 helps to build false
 * headers by hand. The order matters: the link to a good file and the deep path both refer to
 * format-s16.wav, which the format loop must have written before them.
 */
#include "HostileFiles.h"

#include <sndfile.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "BrokenFiles.h"
#include "SoundFixtures.h"

namespace {

constexpr int32 kRate = 44100;

// A file that can't be opened gives an empty string. The cutting loop then skips every offset, as
// size is 0 and size - 1 wraps round to a huge number.
std::string read_all(const std::string& path)
{
	std::ifstream in(path, std::ios::binary);
	std::stringstream all;
	all << in.rdbuf();
	return all.str();
}

// Appends the lowest byte first, as WAV headers need: 44100 (0xAC44) becomes 44 AC 00 00.
void put32(std::string& out, uint32_t v)
{
	for (int shift = 0; shift < 32; shift += 8)
		out += (char)((v >> shift) & 0xff);
}

// A steady level: any frame that survives is loud, whatever the format does to a waveform.
float level(int64, int32)
{
	return 0.5f;
}

}  // namespace

std::vector<HostileFile> make_hostile_files(const std::string& folder)
{
	std::vector<HostileFile> files;
	auto path = [&](const std::string& name) { return folder + "/" + name; };
	auto add = [&](const std::string& what, const std::string& name, Outcome expected) {
		files.push_back({what, path(name), expected});
	};

	for (const BrokenFile& broken : make_broken_files(folder))
		files.push_back({broken.what, broken.path, Outcome::kFails});

	// The same second of sound cut at offsets through the header and into the sound.
	struct Source {
		const char* name;
		int format;
	};
	const Source sources[] = {
		{"wav16", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
		{"aiff24", SF_FORMAT_AIFF | SF_FORMAT_PCM_24},
		{"flac16", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
		{"ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS},
	};
	for (const Source& source : sources) {
		std::string whole = path(std::string("whole-") + source.name);
		write_sound(whole, kRate, 2, kRate, level, source.format);
		std::string bytes = read_all(whole);
		const size_t size = bytes.size();
		const size_t offsets[] = {1, 4, 8, 11, 12, 16, 20, 24, 28, 32, 36, 40, 43, 44, 45, 48,
			54, 64, 100, 256, 1000, 4096, size / 3, size / 2, size - 1};
		// Offsets at or past the end would leave the file whole, so they are skipped. What remains
		// may or may not be playable, depending on format and offset, hence kEither.
		for (size_t offset : offsets) {
			if (offset >= size)
				continue;
			std::string name = std::string("cut-") + source.name + "-" + std::to_string(offset);
			write_bytes(path(name), bytes.substr(0, offset));
			add(std::string(source.name) + " cut at " + std::to_string(offset), name,
				Outcome::kEither);
		}
	}

	// Headers that claim far more than the few kilobytes behind them.
	{
		std::string wav = "RIFF";
		put32(wav, 0xfffffff0u);
		wav += "WAVEfmt ";
		put32(wav, 16);
		// The explicit length keeps the zero bytes; without it the string would end at the first
		// one.
		wav += std::string("\x01\x00\x02\x00", 4);
		put32(wav, kRate);
		put32(wav, kRate * 4);
		wav += std::string("\x04\x00\x10\x00", 4);
		wav += "data";
		put32(wav, 0xfffffff0u);
		wav += std::string(8192, '\x40');
		write_bytes(path("huge-data.wav"), wav);
		add("wav declaring 4 GB of sound", "huge-data.wav", Outcome::kEither);

		// The first 36 bytes end just before "data". Four zero bytes follow, so the file is 40
		// bytes long and has no sound chunk.
		std::string fmtOnly = wav.substr(0, 36);
		put32(fmtOnly, 0);
		write_bytes(path("fmt-only.wav"), fmtOnly);
		add("wav with a format and nothing else", "fmt-only.wav", Outcome::kFails);
	}

	// Everything the loader must take: channel counts, sample formats, rates.
	for (int32 channels = 1; channels <= 8; channels++) {
		std::string name = "channels-" + std::to_string(channels) + ".wav";
		write_sound(path(name), kRate, channels, kRate, level,
			SF_FORMAT_WAV | SF_FORMAT_PCM_16);
		add(std::to_string(channels) + " channels", name, Outcome::kPlays);
	}
	struct Format {
		const char* name;
		int format;
	};
	const Format formats[] = {
		{"u8.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8},
		{"s8.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_S8},
		{"s16.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
		{"s24.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24},
		{"s32.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_32},
		{"float.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT},
		{"double.wav", SF_FORMAT_WAV | SF_FORMAT_DOUBLE},
		{"s24.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
		{"float.aiff", SF_FORMAT_AIFF | SF_FORMAT_FLOAT},
	};
	for (const Format& format : formats) {
		std::string name = std::string("format-") + format.name;
		write_sound(path(name), kRate, 2, kRate, level, format.format);
		add(format.name, name, Outcome::kPlays);
	}
	for (int32 rate : {8000, 11025, 16000, 22050, 32000, 48000, 88200, 96000, 176400, 192000}) {
		std::string name = "rate-" + std::to_string(rate) + ".wav";
		write_sound(path(name), rate, 1, rate, level, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
		add(std::to_string(rate) + " Hz", name, Outcome::kPlays);
	}

	// Entries that are not sound files at all.
	symlink(path("loop-b.wav").c_str(), path("loop-a.wav").c_str());
	// The target comes first and needn't exist, so each link can name the other and neither leads
	// to a file.
	symlink(path("loop-a.wav").c_str(), path("loop-b.wav").c_str());
	add("link loop", "loop-a.wav", Outcome::kFails);
	symlink(path("nothing-here.wav").c_str(), path("dangling.wav").c_str());
	add("dangling link", "dangling.wav", Outcome::kFails);
	symlink(path("format-s16.wav").c_str(), path("link-to-good.wav").c_str());
	add("link to a good file", "link-to-good.wav", Outcome::kPlays);
	// A good file deeper than the old OS's 1,024-byte paths (the system takes 4,096).
	std::string deep;
	// Each round adds 201 bytes and makes one level, whose parent the round before has made. A
	// 20-byte folder takes six rounds: 20 + 1005 is still under 1100, 20 + 1206 is not.
	while (folder.size() + deep.size() < 1100) {
		deep += std::string(200, 'd') + "/";
		mkdir(path(deep).c_str(), 0755);
	}
	// A hard link gives the good file a second name, so nothing is copied.
	link(path("format-s16.wav").c_str(), path(deep + "good.wav").c_str());
	add("good file at a path of 1,100 bytes", deep + "good.wav", Outcome::kPlays);
	mkfifo(path("pipe.wav").c_str(), 0644);
	add("named pipe (opening it would wait for a writer)", "pipe.wav", Outcome::kFails);
	// Pushed directly, because add() would put the corpus folder in front of the path.
	files.push_back({"character device", "/dev/zero", Outcome::kFails});
	files.push_back({"relative path to nothing", "no/such/dir/sound.wav", Outcome::kFails});
	return files;
}
