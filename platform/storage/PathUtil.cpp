/*
 * Turns paths and errno values into the forms the storage kit works with. Paths are handled as
 * text: only the current directory is asked of the system, so a ".." after a symbolic link drops
 * the link's name, not its target's parent.
 */
#include "PathUtil.h"

#include "PathParts.h"

#include <cerrno>
#include <filesystem>
#include <vector>

std::string normalize_path(const std::string& path)
{
	std::string full = path;
	if (full.empty() || full[0] != '/') {
		std::error_code error;
		std::string base = std::filesystem::current_path(error).string();
		if (error || base.empty() || base[0] != '/')
			return std::string();
		full = base + "/" + full;
	}
	std::vector<std::string> parts;
	size_t start = 0;
	while (start <= full.size()) {
		size_t end = full.find('/', start);
		if (end == std::string::npos)
			end = full.size();
		std::string part = full.substr(start, end - start);
		// A ".." at the root is dropped: "/a/../../b" gives "/b".
		if (part == "..") {
			if (!parts.empty())
				parts.pop_back();
		} else if (!part.empty() && part != ".") {
			parts.push_back(part);
		}
		// When no '/' is left, end is full.size(), so this step ends the loop.
		start = end + 1;
	}
	std::string result;
	for (const std::string& part : parts)
		result += "/" + part;
	return result.empty() ? "/" : result;
}

status_t status_from_errno(int error)
{
	// Several causes share a status, so the errno cannot be recovered from it.
	switch (error) {
		case 0: return B_OK;
		case ENOENT: return B_ENTRY_NOT_FOUND;
		case EEXIST: return B_FILE_EXISTS;
		case EACCES:
		case EPERM:
		case EROFS: return B_PERMISSION_DENIED;
		case ENOTDIR: return B_NOT_A_DIRECTORY;
		case EISDIR: return B_IS_A_DIRECTORY;
		case ENOMEM: return B_NO_MEMORY;
		case EINVAL: return B_BAD_VALUE;
		case ENAMETOOLONG: return B_BAD_VALUE;
		case ENOTEMPTY: return B_NOT_ALLOWED;
		case EBUSY: return B_BUSY;
		case EIO: return B_IO_ERROR;
		default: return B_FILE_ERROR;
	}
}

std::string parent_path(const std::string& path)
{
	return path == "/" ? std::string() : FolderOf(path);
}
