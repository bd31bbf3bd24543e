#include <FindDirectory.h>

#include <Path.h>

#include "PathUtil.h"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string HomeFolder()
{
	const char* home = getenv("HOME");
	if (home != nullptr && home[0] == '/')
		return home;
	struct passwd* entry = getpwuid(getuid());
	if (entry != nullptr && entry->pw_dir != nullptr && entry->pw_dir[0] == '/')
		return entry->pw_dir;
	return "";
}

// mkdir -p; B_OK when the folder exists afterwards.
status_t MakeFolders(const std::string& path)
{
	struct stat info;
	if (stat(path.c_str(), &info) == 0)
		return S_ISDIR(info.st_mode) ? B_OK : B_NOT_A_DIRECTORY;
	size_t slash = path.rfind('/');
	if (slash != std::string::npos && slash > 0) {
		status_t status = MakeFolders(path.substr(0, slash));
		if (status != B_OK)
			return status;
	}
	if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
		return status_from_errno(errno);
	return B_OK;
}

}  // namespace

status_t find_directory(directory_which which, BPath* path, bool create, BVolume*)
{
	if (path == nullptr)
		return B_BAD_VALUE;
	std::string folder;
	switch (which) {
		case B_USER_DIRECTORY:
			folder = HomeFolder();
			break;
		case B_USER_CONFIG_DIRECTORY:
		case B_USER_SETTINGS_DIRECTORY: {
			// An XDG_CONFIG_HOME that is not absolute is invalid and ignored.
			const char* config = getenv("XDG_CONFIG_HOME");
			if (config != nullptr && config[0] == '/')
				folder = config;
			else if (!HomeFolder().empty())
				folder = HomeFolder() + "/.config";
			break;
		}
		case B_SYSTEM_TEMP_DIRECTORY: {
			const char* temp = getenv("TMPDIR");
			folder = temp != nullptr && temp[0] == '/' ? temp : "/tmp";
			break;
		}
		default:
			return B_BAD_VALUE;
	}
	if (folder.empty())
		return B_ENTRY_NOT_FOUND;
	folder = normalize_path(folder);
	if (create) {
		status_t status = MakeFolders(folder);
		if (status != B_OK)
			return status;
	}
	return path->SetTo(folder.c_str());
}
