#include <Path.h>

#include <Entry.h>
#include <EntryRef.h>

#include "PathUtil.h"

#include <climits>
#include <cstdlib>
#include <cstring>

BPath::BPath() : fStatus(B_NO_INIT)
{
}

BPath::BPath(const char* path, const char* leaf, bool normalize) : fStatus(B_NO_INIT)
{
	SetTo(path, leaf, normalize);
}

BPath::BPath(const entry_ref* ref) : fStatus(B_NO_INIT)
{
	SetTo(ref);
}

BPath::BPath(const BEntry* entry) : fStatus(B_NO_INIT)
{
	SetTo(entry);
}

BPath::BPath(const BPath& other) = default;
BPath& BPath::operator=(const BPath& other) = default;
BPath::~BPath() = default;

status_t BPath::SetTo(const char* path, const char* leaf, bool normalize)
{
	fPath.clear();
	if (path == nullptr || path[0] == '\0') {
		fStatus = B_BAD_VALUE;
		return fStatus;
	}
	if (leaf != nullptr && leaf[0] == '/') {
		fStatus = B_BAD_VALUE;
		return fStatus;
	}
	std::string full = path;
	if (leaf != nullptr && leaf[0] != '\0')
		full += std::string("/") + leaf;
	full = normalize_path(full);
	if (full.empty()) {
		fStatus = B_ENTRY_NOT_FOUND;  // relative, and no working directory to read
		return fStatus;
	}
	if (normalize) {
		char resolved[PATH_MAX];
		if (realpath(full.c_str(), resolved) == nullptr) {
			fStatus = status_from_errno(errno);
			return fStatus;
		}
		full = resolved;
	}
	if (full.size() >= B_PATH_NAME_LENGTH) {
		fStatus = B_BAD_VALUE;
		return fStatus;
	}
	fPath = full;
	fStatus = B_OK;
	return B_OK;
}

status_t BPath::SetTo(const entry_ref* ref)
{
	if (ref == nullptr || ref->path() == nullptr) {
		fPath.clear();
		fStatus = B_BAD_VALUE;
		return fStatus;
	}
	return SetTo(ref->path());
}

status_t BPath::SetTo(const BEntry* entry)
{
	if (entry == nullptr) {
		fPath.clear();
		fStatus = B_BAD_VALUE;
		return fStatus;
	}
	return entry->GetPath(this);
}

void BPath::Unset()
{
	fPath.clear();
	fStatus = B_NO_INIT;
}

status_t BPath::InitCheck() const
{
	return fStatus;
}

const char* BPath::Path() const
{
	return fStatus == B_OK ? fPath.c_str() : nullptr;
}

const char* BPath::Leaf() const
{
	if (fStatus != B_OK)
		return nullptr;
	return fPath.c_str() + fPath.rfind('/') + 1;
}

status_t BPath::GetParent(BPath* parent) const
{
	if (parent == nullptr)
		return B_BAD_VALUE;
	if (fStatus != B_OK)
		return B_NO_INIT;
	std::string folder = parent_path(fPath);
	if (folder.empty())
		return B_ENTRY_NOT_FOUND;
	return parent->SetTo(folder.c_str());
}

status_t BPath::Append(const char* path, bool normalize)
{
	if (fStatus != B_OK)
		return B_NO_INIT;
	if (path == nullptr || path[0] == '/')
		return B_BAD_VALUE;
	std::string base = fPath;
	return SetTo(base.c_str(), path, normalize);
}

bool BPath::operator==(const BPath& other) const
{
	return fStatus == other.fStatus && fPath == other.fPath;
}

bool BPath::operator==(const char* path) const
{
	if (fStatus != B_OK)
		return path == nullptr;
	return path != nullptr && fPath == path;
}
