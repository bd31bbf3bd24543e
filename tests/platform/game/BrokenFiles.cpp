#include "BrokenFiles.h"

#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "SoundFixtures.h"

namespace {

void put16(std::string& out, uint16_t v)
{
	out += (char)(v & 0xff);
	out += (char)(v >> 8);
}

void put32(std::string& out, uint32_t v)
{
	put16(out, v & 0xffff);
	put16(out, v >> 16);
}

void put32be(std::string& out, uint32_t v)
{
	for (int shift = 24; shift >= 0; shift -= 8)
		out += (char)((v >> shift) & 0xff);
}

// A PCM WAV header declaring `dataBytes` bytes of sound.
std::string wav_header(uint16_t channels, uint32_t rate, uint16_t bits, uint32_t dataBytes)
{
	std::string out = "RIFF";
	put32(out, 36 + dataBytes);
	out += "WAVEfmt ";
	put32(out, 16);
	put16(out, 1);
	put16(out, channels);
	put32(out, rate);
	put32(out, rate * channels * bits / 8);
	put16(out, channels * bits / 8);
	put16(out, bits);
	out += "data";
	put32(out, dataBytes);
	return out;
}

// An AIFF file of 16-bit stereo whose rate field is all zero bytes.
std::string aiff_rate_zero()
{
	const uint32_t frames = 1000;
	std::string out = "FORM";
	put32be(out, 4 + 26 + 16 + frames * 4);
	out += "AIFFCOMM";
	put32be(out, 18);
	out += '\0';
	out += '\2';
	put32be(out, frames);
	out += '\0';
	out += (char)16;
	out += std::string(10, '\0');
	out += "SSND";
	put32be(out, 8 + frames * 4);
	put32be(out, 0);
	put32be(out, 0);
	for (uint32_t i = 0; i < frames * 4; i++)
		out += (char)(i * 7);
	return out;
}

// A header declaring far more sound than the file holds, made sparse at that apparent size.
void write_sparse(const std::string& path, const std::string& header, uint64_t size)
{
	std::string bytes = header + std::string(4096 - header.size(), '\1');
	write_bytes(path, bytes);
	truncate(path.c_str(), (off_t)size);
}

}  // namespace

std::vector<BrokenFile> make_broken_files(const std::string& folder)
{
	std::vector<BrokenFile> files;
	auto add = [&](const char* what, const char* name) {
		files.push_back({what, folder + "/" + name});
		return files.back().path;
	};

	write_bytes(add("empty file", "empty.wav"), "");
	write_bytes(add("truncated header", "truncated.wav"),
		wav_header(2, 44100, 16, 4000).substr(0, 22));
	write_bytes(add("zero channels", "zero-channels.wav"),
		wav_header(0, 44100, 16, 4000) + std::string(4000, '\0'));
	write_bytes(add("zero rate", "zero-rate.wav"),
		wav_header(1, 0, 16, 4000) + std::string(4000, '\0'));
	write_bytes(add("aiff with rate 0", "rate-zero.aiff"), aiff_rate_zero());
	write_bytes(add("header without sound", "no-frames.wav"), wav_header(1, 44100, 16, 0));
	std::string text;
	for (int i = 0; i < 100; i++)
		text += "this is a text file, not a sound\n";
	write_bytes(add("text", "notes.wav"), text);

	// One hour of 44.1 kHz stereo declared in 4 KB of real data.
	const uint32_t hourBytes = 3600u * 44100u * 4u;
	write_sparse(add("an hour declared", "hour.wav"), wav_header(2, 44100, 16, hourBytes),
		44 + (uint64_t)hourBytes);
	// Four minutes of 64 channels: within five minutes, far beyond 256 MiB decoded.
	const uint32_t wideBytes = 240u * 8000u * 64u * 2u;
	write_sparse(add("too big decoded", "wide.wav"), wav_header(64, 8000, 16, wideBytes),
		44 + (uint64_t)wideBytes);
	// Five minutes and a second of real sound, small on disk.
	write_sound(add("longer than five minutes", "long.wav"), 301 * 1000, 1, 1000,
		[](int64, int32) { return 0.0f; }, 0x010000 | 0x0005 /* WAV, unsigned 8-bit */);

	mkdir(add("folder", "folder.wav").c_str(), 0755);
	mkfifo(add("FIFO", "fifo.wav").c_str(), 0644);
	add("missing", "missing.wav");
	return files;
}

bool load_unreadable(const std::string& path, bool (*load)(const char* path))
{
	write_sine(path, 441.0, 4410);
	chmod(path.c_str(), 0);
	if (geteuid() != 0)
		return load(path.c_str());
	pid_t child = fork();
	if (child == 0) {
		if (setgid(65534) != 0 || setuid(65534) != 0)
			_exit(2);
		_exit(load(path.c_str()) ? 1 : 0);
	}
	int status = 0;
	waitpid(child, &status, 0);
	return !WIFEXITED(status) || WEXITSTATUS(status) != 0;
}
