/*
 * Builds a whole PNG in memory and writes it in one go. Rows get a filter byte, are wrapped
 * uncompressed in a zlib stream and go out as checksummed chunks, so no compression library is
 * needed.
 */
#include "display/headless/PngWriter.h"

#include <cstdio>
#include <string>

namespace display {

namespace {

// Returns the running value; Chunk does the final inversion. The table is filled once, on the
// first call.
uint32 Crc(const uint8* data, size_t length, uint32 crc = 0xffffffffu)
{
	static uint32 table[256];
	static bool ready = [] {
		for (uint32 n = 0; n < 256; n++) {
			uint32 c = n;
			for (int k = 0; k < 8; k++)
				c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
			table[n] = c;
		}
		return true;
	}();
	(void)ready;
	for (size_t i = 0; i < length; i++)
		crc = table[(crc ^ data[i]) & 0xff] ^ (crc >> 8);
	return crc;
}

void Put32(std::string* out, uint32 v)
{
	out->push_back((char)(v >> 24));
	out->push_back((char)(v >> 16));
	out->push_back((char)(v >> 8));
	out->push_back((char)v);
}

// The length counts the data alone, while the checksum covers the type as well. type must have
// four characters.
void Chunk(std::string* out, const char* type, const std::string& data)
{
	Put32(out, (uint32)data.size());
	std::string body = std::string(type, 4) + data;
	out->append(body);
	Put32(out, Crc((const uint8*)body.data(), body.size()) ^ 0xffffffffu);
}

}  // namespace

status_t WritePngFile(const char* path, int32 width, int32 height, const std::vector<uint8>& rgb)
{
	if (path == nullptr || width <= 0 || height <= 0
		|| rgb.size() != (size_t)width * height * 3)
		return B_BAD_VALUE;
	std::string raw;
	for (int32 y = 0; y < height; y++) {
		raw.push_back(0);  // filter: none
		raw.append((const char*)&rgb[(size_t)y * width * 3], (size_t)width * 3);
	}
	// zlib stream of stored blocks.
	std::string z = "\x78\x01";
	// Adler-32 of the raw bytes, not of the blocks around them.
	uint32 a = 1, b = 0;
	for (unsigned char c : raw) {
		a = (a + c) % 65521;
		b = (b + a) % 65521;
	}
	// A block's length has 16 bits, so 70000 bytes become blocks of 65535 and 4465, with the last
	// one flagged. The length is followed by its complement.
	for (size_t at = 0; at < raw.size() || raw.empty(); ) {
		size_t n = std::min<size_t>(65535, raw.size() - at);
		bool last = at + n >= raw.size();
		z.push_back(last ? 1 : 0);
		z.push_back((char)(n & 0xff));
		z.push_back((char)(n >> 8));
		z.push_back((char)(~n & 0xff));
		z.push_back((char)((~n >> 8) & 0xff));
		z.append(raw, at, n);
		at += n;
		if (last)
			break;
	}
	Put32(&z, (b << 16) | a);

	std::string png = "\x89PNG\r\n\x1a\n";
	std::string header;
	Put32(&header, (uint32)width);
	Put32(&header, (uint32)height);
	// The explicit length keeps the zero bytes, where a plain C string would end.
	header += std::string("\x08\x02\x00\x00\x00", 5);  // 8 bit, RGB
	Chunk(&png, "IHDR", header);
	Chunk(&png, "IDAT", z);
	Chunk(&png, "IEND", "");
	FILE* file = fopen(path, "wb");
	if (file == nullptr)
		return B_ENTRY_NOT_FOUND;
	bool ok = fwrite(png.data(), 1, png.size(), file) == png.size();
	// Closing comes first in the expression, so the file is closed even after a short write, and
	// an error while flushing counts too.
	ok = fclose(file) == 0 && ok;
	return ok ? B_OK : B_IO_ERROR;
}

}  // namespace display
