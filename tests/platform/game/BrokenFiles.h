// Sound files that must not load, made on the spot: each with the reason it is broken.
#pragma once

#include <string>
#include <vector>

struct BrokenFile {
	std::string what;
	std::string path;
};

// Writes every broken file into `folder` (which must exist).
std::vector<BrokenFile> make_broken_files(const std::string& folder);

// Runs `load(path)` for a file nobody may read, as an unprivileged user when the tests run as
// root (root reads anything). True when `load` returned true.
bool load_unreadable(const std::string& path, bool (*load)(const char* path));
