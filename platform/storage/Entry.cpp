#include <Entry.h>

#include <Path.h>

#include "PathParts.h"
#include "PathUtil.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Follows symbolic links one at a time (so a dangling link still resolves to its target path).
std::string Traverse(std::string path)
{
	for (int depth = 0; depth < 32; depth++) {
		char target[PATH_MAX];
		ssize_t length = readlink(path.c_str(), target, sizeof(target) - 1);
		if (length < 0)
			break;
		target[length] = '\0';
		if (target[0] == '/')
			path = normalize_path(target);
		else
			path = normalize_path(path.substr(0, path.rfind('/') + 1) + target);
	}
	return path;
}

}  // namespace

BEntry::BEntry() : fStatus(B_NO_INIT)
{
}

BEntry::BEntry(const char* path, bool traverse) : fStatus(B_NO_INIT)
{
	SetTo(path, traverse);
}

BEntry::BEntry(const entry_ref* ref, bool traverse) : fStatus(B_NO_INIT)
{
	SetTo(ref, traverse);
}

BEntry::BEntry(const BEntry& other) = default;
BEntry& BEntry::operator=(const BEntry& other) = default;
BEntry::~BEntry() = default;

status_t BEntry::SetTo(const char* path, bool traverse)
{
	fPath.clear();
	if (path == nullptr || path[0] == '\0') {
		fStatus = B_BAD_VALUE;
		return fStatus;
	}
	std::string full = normalize_path(path);
	if (full.empty()) {
		fStatus = B_ENTRY_NOT_FOUND;  // relative, and no working directory to read
		return fStatus;
	}
	if (traverse)
		full = Traverse(full);
	if (full.size() >= B_PATH_NAME_LENGTH) {
		fStatus = B_BAD_VALUE;
		return fStatus;
	}
	fPath = full;
	fStatus = B_OK;
	return B_OK;
}

status_t BEntry::SetTo(const entry_ref* ref, bool traverse)
{
	if (ref == nullptr || ref->path() == nullptr) {
		fPath.clear();
		fStatus = B_BAD_VALUE;
		return fStatus;
	}
	return SetTo(ref->path(), traverse);
}

void BEntry::Unset()
{
	fPath.clear();
	fStatus = B_NO_INIT;
}

status_t BEntry::InitCheck() const
{
	return fStatus;
}

bool BEntry::Exists() const
{
	struct stat info;
	return fStatus == B_OK && lstat(fPath.c_str(), &info) == 0;
}

bool BEntry::IsDirectory() const
{
	struct stat info;
	return fStatus == B_OK && lstat(fPath.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool BEntry::IsFile() const
{
	struct stat info;
	return fStatus == B_OK && lstat(fPath.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool BEntry::IsSymLink() const
{
	struct stat info;
	return fStatus == B_OK && lstat(fPath.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

status_t BEntry::GetPath(BPath* path) const
{
	if (path == nullptr)
		return B_BAD_VALUE;
	if (fStatus != B_OK)
		return fStatus;
	return path->SetTo(fPath.c_str());
}

status_t BEntry::GetRef(entry_ref* ref) const
{
	if (ref == nullptr)
		return B_BAD_VALUE;
	if (fStatus != B_OK)
		return fStatus;
	return ref->set_path(fPath.c_str());
}

status_t BEntry::GetName(char* name) const
{
	if (name == nullptr)
		return B_BAD_VALUE;
	if (fStatus != B_OK)
		return fStatus;
	std::string leaf = LeafOf(fPath);
	if (leaf.size() >= B_FILE_NAME_LENGTH)
		return B_BAD_VALUE;
	memcpy(name, leaf.c_str(), leaf.size() + 1);
	return B_OK;
}

status_t BEntry::GetParent(BEntry* parent) const
{
	if (parent == nullptr)
		return B_BAD_VALUE;
	if (fStatus != B_OK)
		return fStatus;
	std::string folder = parent_path(fPath);
	if (folder.empty())
		return B_ENTRY_NOT_FOUND;
	return parent->SetTo(folder.c_str());
}

status_t BEntry::GetSize(off_t* size) const
{
	if (size == nullptr)
		return B_BAD_VALUE;
	if (fStatus != B_OK)
		return fStatus;
	struct stat info;
	if (stat(fPath.c_str(), &info) != 0)
		return status_from_errno(errno);
	*size = info.st_size;
	return B_OK;
}

status_t BEntry::Rename(const char* path, bool clobber)
{
	if (path == nullptr || path[0] == '\0')
		return B_BAD_VALUE;
	if (fStatus != B_OK)
		return fStatus;
	std::string target = path[0] == '/' ? normalize_path(path)
		: normalize_path(fPath.substr(0, fPath.rfind('/') + 1) + path);
	if (target == fPath)
		return B_OK;
	if (!clobber) {
		// link + unlink refuses an existing target atomically, where rename would replace it.
		if (link(fPath.c_str(), target.c_str()) != 0) {
			if (errno == EEXIST)
				return B_FILE_EXISTS;
			if (errno != EPERM && errno != EXDEV && errno != ENOTSUP)
				return status_from_errno(errno);
			struct stat info;
			if (lstat(target.c_str(), &info) == 0)
				return B_FILE_EXISTS;
			if (rename(fPath.c_str(), target.c_str()) != 0)
				return status_from_errno(errno);
		} else {
			unlink(fPath.c_str());
		}
	} else if (rename(fPath.c_str(), target.c_str()) != 0) {
		return status_from_errno(errno);
	}
	fPath = target;
	return B_OK;
}

status_t BEntry::Remove()
{
	if (fStatus != B_OK)
		return fStatus;
	if (remove(fPath.c_str()) != 0)
		return status_from_errno(errno);
	return B_OK;
}

bool BEntry::operator==(const BEntry& other) const
{
	return fStatus == other.fStatus && fPath == other.fPath;
}

status_t get_ref_for_path(const char* path, entry_ref* ref)
{
	if (path == nullptr || path[0] == '\0' || ref == nullptr)
		return B_BAD_VALUE;
	std::string full = normalize_path(path);
	if (full.empty())
		return B_ENTRY_NOT_FOUND;
	std::string folder = full.substr(0, full.rfind('/') + 1);
	struct stat info;
	if (stat(folder.c_str(), &info) != 0)
		return status_from_errno(errno);
	if (!S_ISDIR(info.st_mode))
		return B_NOT_A_DIRECTORY;
	return ref->set_path(full.c_str());
}

status_t rename_entry(const char* from, const char* to)
{
	if (from == nullptr || to == nullptr || from[0] == '\0' || to[0] == '\0')
		return B_BAD_VALUE;
	if (rename(from, to) != 0)
		return status_from_errno(errno);
	return B_OK;
}
