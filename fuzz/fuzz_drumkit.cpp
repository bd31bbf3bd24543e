// libFuzzer target: any bytes as a kit's drumkit.xml must be refused with a reason and leave the
// kit untouched, or give one to eight instruments whose sounds are regular files inside the
// kit's folder and whose names are fit to show (one line, at most 64 bytes).
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "DrumKit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	const std::string text(reinterpret_cast<const char*>(data), size);
	// A folder every machine has, so that names in the input can resolve to files in it.
	const std::string folder = "/etc";
	DrumKit kit;
	kit.name = "untouched";
	std::string problem;
	if (ParseDrumKit(text, folder, 8, &kit, &problem) != B_OK) {
		if (problem.empty() || kit.name != "untouched" || !kit.instruments.empty())
			abort();
		return 0;
	}
	if (kit.instruments.empty() || kit.instruments.size() > 8 || kit.folder != folder)
		abort();
	for (const KitInstrument& instrument : kit.instruments) {
		struct stat info;
		if (instrument.sound.compare(0, folder.size() + 1, folder + "/") != 0
			|| stat(instrument.sound.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
			abort();
		if (instrument.name.size() > kMaxInstrumentName)
			abort();
		for (char c : instrument.name) {
			if ((unsigned char)c < 0x20 || c == 0x7f)
				abort();
		}
	}
	return 0;
}
