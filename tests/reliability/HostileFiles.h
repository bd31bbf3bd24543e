// A corpus of sound files that try to break the loader, made on the spot.
#pragma once

#include <string>
#include <vector>

enum class Outcome { kFails, kPlays, kEither };

struct HostileFile {
	std::string what;
	std::string path;
	Outcome expected;
};

// Writes the corpus into `folder` (which must exist): the broken files of the sound tests, the
// same good file cut at many offsets in several formats, headers that declare far more than the
// file holds, every channel count from 1 to 8, every sample format, rates from 8 kHz to 192 kHz,
// and entries that are no files at all (folder, device, pipe, link loop, dangling link).
std::vector<HostileFile> make_hostile_files(const std::string& folder);
