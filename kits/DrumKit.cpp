#include "DrumKit.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <sys/stat.h>

#include <pugixml.hpp>

#include <PathParts.h>
#include <SafeOpen.h>

namespace {

const char* const kKitFile = "drumkit.xml";

std::string Trim(const char* text)
{
	const char* begin = text;
	while (*begin == ' ' || *begin == '\t' || *begin == '\n' || *begin == '\r')
		begin++;
	const char* end = begin + strlen(begin);
	while (end > begin && (end[-1] == ' ' || end[-1] == '\t' || end[-1] == '\n' || end[-1] == '\r'))
		end--;
	return std::string(begin, end);
}

// A name to show in a track view: one line, no control characters, not too long.
std::string ShownName(const std::string& raw)
{
	std::string name;
	for (char c : raw)
		name.push_back((unsigned char)c < 0x20 || c == 0x7f ? ' ' : c);
	if (name.size() > kMaxInstrumentName) {
		size_t cut = kMaxInstrumentName;
		// Never in the middle of a UTF-8 sequence.
		while (cut > 0 && ((unsigned char)name[cut] & 0xc0) == 0x80)
			cut--;
		name.resize(cut);
	}
	return Trim(name.c_str());
}

// The instrument's first sound file as the description names it: its own file (older kits),
// else the first layer's, directly in it or in its first component that has one.
std::string FirstSound(const pugi::xml_node& instrument)
{
	std::string own = Trim(instrument.child_value("filename"));
	if (!own.empty())
		return own;
	for (pugi::xml_node child : instrument.children()) {
		if (strcmp(child.name(), "layer") == 0) {
			std::string file = Trim(child.child_value("filename"));
			if (!file.empty())
				return file;
		} else if (strcmp(child.name(), "instrumentComponent") == 0) {
			for (pugi::xml_node layer : child.children("layer")) {
				std::string file = Trim(layer.child_value("filename"));
				if (!file.empty())
					return file;
			}
		}
	}
	return "";
}

// The sound `name` of the kit in `folder` (absolute, resolved) as a resolved path inside that
// folder; false with the reason in `problem`.
bool ResolveSound(const std::string& folder, const std::string& name, std::string* resolved,
	std::string* problem)
{
	const std::string quoted = "\"" + ShownName(name) + "\"";
	if (name.size() >= PATH_MAX) {
		*problem = "drumkit.xml names a sound file whose name is too long";
		return false;
	}
	if (name[0] == '/') {
		*problem = "drumkit.xml names " + quoted
			+ ", an absolute path: a kit's sounds lie in its own folder";
		return false;
	}
	for (size_t start = 0; start <= name.size();) {
		size_t end = name.find('/', start);
		if (end == std::string::npos)
			end = name.size();
		if (name.compare(start, end - start, "..") == 0) {
			*problem = "drumkit.xml names " + quoted + ", which leads out of the kit's folder";
			return false;
		}
		start = end + 1;
	}
	const std::string path = folder == "/" ? "/" + name : folder + "/" + name;
	char real[PATH_MAX];
	if (realpath(path.c_str(), real) == nullptr) {
		*problem = "the sound file " + quoted + " can't be found: " + strerror(errno);
		return false;
	}
	const std::string inside = folder == "/" ? "/" : folder + "/";
	if (strncmp(real, inside.c_str(), inside.size()) != 0) {
		*problem = "the sound file " + quoted
			+ " is a symbolic link that leads out of the kit's folder";
		return false;
	}
	struct stat info;
	if (stat(real, &info) != 0 || !S_ISREG(info.st_mode)) {
		*problem = "the sound file " + quoted + " is not a regular file";
		return false;
	}
	*resolved = real;
	return true;
}

// Whether `text` holds `word`, in any case.
bool Holds(const std::string& text, const char* word)
{
	const size_t length = strlen(word);
	for (size_t i = 0; i + length <= text.size(); i++) {
		if (strncasecmp(text.data() + i, word, length) == 0)
			return true;
	}
	return false;
}

}  // namespace

bool IsDrumKitPath(const char* path)
{
	struct stat info;
	if (path == nullptr || stat(path, &info) != 0)
		return false;
	if (S_ISREG(info.st_mode))
		return LeafOf(path) == kKitFile;
	if (!S_ISDIR(info.st_mode))
		return false;
	const std::string file = std::string(path) + "/" + kKitFile;
	return stat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

status_t ReadDrumKit(const char* path, size_t count, DrumKit* kit, std::string* problem)
{
	struct stat info;
	if (path == nullptr) {
		*problem = strerror(EINVAL);
		return B_ERROR;
	}
	if (stat(path, &info) != 0) {
		*problem = LeafOf(path) + ": " + strerror(errno);
		return B_ERROR;
	}
	const bool isFolder = S_ISDIR(info.st_mode);
	const std::string folder = isFolder ? path : FolderOf(path);
	const std::string leaf = isFolder ? kKitFile : LeafOf(path);
	char real[PATH_MAX];
	if (realpath(folder.c_str(), real) == nullptr) {
		*problem = strerror(errno);
		return B_ERROR;
	}
	const std::string realFolder = real;
	const std::string file = (realFolder == "/" ? "/" : realFolder + "/") + leaf;
	std::string text;
	std::string reason;
	const status_t status = ReadRegularFile(file.c_str(), kMaxKitFileBytes, &text, &reason);
	if (status == B_NO_MEMORY) {
		*problem = leaf + " is larger than 1 MiB";
		return B_ERROR;
	}
	if (status != B_OK) {
		*problem = leaf + ": " + reason;
		return B_ERROR;
	}
	return ParseDrumKit(text, realFolder, count, kit, problem);
}

status_t ParseDrumKit(const std::string& text, const std::string& folder, size_t count,
	DrumKit* kit, std::string* problem)
{
	// Declarations of entities (and any document type) never reach the parser: a kit needs
	// none, and expanding them is how a small file becomes a huge one.
	if (Holds(text, "<!DOCTYPE") || Holds(text, "<!ENTITY")) {
		*problem = "drumkit.xml declares a DOCTYPE or entities, which a kit never needs";
		return B_ERROR;
	}
	pugi::xml_document document;
	pugi::xml_parse_result parsed = document.load_buffer(text.data(), text.size(),
		pugi::parse_default);
	if (!parsed) {
		*problem = std::string("drumkit.xml is not XML: ") + parsed.description() + " at byte "
			+ std::to_string((long long)parsed.offset);
		return B_ERROR;
	}
	pugi::xml_node root = document.child("drumkit_info");
	if (!root) {
		*problem = "drumkit.xml describes no drum kit";
		return B_ERROR;
	}

	DrumKit read;
	read.folder = folder;
	read.name = ShownName(root.child_value("name"));
	if (read.name.empty())
		read.name = LeafOf(folder);
	for (pugi::xml_node instrument : root.child("instrumentList").children("instrument")) {
		if (read.instruments.size() >= count)
			break;
		const std::string sound = FirstSound(instrument);
		if (sound.empty())
			continue;
		KitInstrument taken;
		if (!ResolveSound(folder, sound, &taken.sound, problem))
			return B_ERROR;
		taken.name = ShownName(instrument.child_value("name"));
		if (taken.name.empty())
			taken.name = ShownName(LeafOf(sound));
		read.instruments.push_back(std::move(taken));
	}
	if (read.instruments.empty() && count > 0) {
		*problem = "drumkit.xml names no instrument with a sound";
		return B_ERROR;
	}
	*kit = std::move(read);
	return B_OK;
}
