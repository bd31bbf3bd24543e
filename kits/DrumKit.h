// A drum kit folder: a drumkit.xml that names its instruments and, for each, the sound files
// of its layers, all inside that folder. Only what the tracks take is read: each instrument's
// name and its first sound (the first layer's, or the instrument's own file in older kits).
#pragma once

#include <SupportDefs.h>

#include <cstddef>
#include <string>
#include <vector>

// Larger kit descriptions are refused unread (the largest known kit's is about 40 KiB).
static constexpr size_t kMaxKitFileBytes = 1024 * 1024;
// Longer instrument names are cut (at a character boundary).
static constexpr size_t kMaxInstrumentName = 64;

struct KitInstrument {
	std::string name;   // as the kit names it; the sound file's name when it has none
	std::string sound;  // absolute, symbolic links resolved, a regular file inside the kit
};

struct DrumKit {
	std::string folder;  // absolute, symbolic links resolved
	std::string name;    // the kit's own name, else its folder's
	std::vector<KitInstrument> instruments;
};

// Any thread. Whether `path` names a kit: a file called drumkit.xml, or a folder that holds one.
// Reads only the file system's entries.
bool IsDrumKitPath(const char* path);

// Any thread. The kit at `path` (its folder or its drumkit.xml): the first `count` instruments
// that name a sound, in the kit's order (instruments without one are passed over). B_OK, or
// B_ERROR with the first problem in words in `problem` and `kit` unchanged: a description
// that is missing, too large, not XML, with a DOCTYPE (entities are never expanded), without
// any instrument, or one whose sound lies outside the kit's folder (an absolute name, "..",
// a symbolic link that leads out), is missing or is not a regular file.
status_t ReadDrumKit(const char* path, size_t count, DrumKit* kit, std::string* problem);

// Any thread. The same for a description already read, the kit's folder being `folder`.
status_t ParseDrumKit(const std::string& text, const std::string& folder, size_t count,
	DrumKit* kit, std::string* problem);
