#include <EntryRef.h>

#include <cstring>
#include <filesystem>
#include <string>

namespace {

// path against the working directory, however long that is. false when the working directory
// cannot be read (removed, or a folder above it not searchable): any guess would name some
// other file.
bool Absolute(const char* path, std::string* absolute)
{
	if (path[0] == '/') {
		*absolute = path;
		return true;
	}
	std::error_code error;
	std::string result = std::filesystem::current_path(error).string();
	if (error || result.empty() || result[0] != '/')
		return false;
	if (result.back() != '/')
		result += '/';
	*absolute = result + path;
	return true;
}

char* Leaf(char* path)
{
	char* slash = strrchr(path, '/');
	return slash != nullptr ? slash + 1 : path;
}

}  // namespace

entry_ref::entry_ref() : name(nullptr), fPath(nullptr)
{
}

entry_ref::entry_ref(const char* path) : name(nullptr), fPath(nullptr)
{
	set_path(path);
}

entry_ref::entry_ref(const entry_ref& other) : name(nullptr), fPath(nullptr)
{
	set_path(other.fPath);
}

entry_ref& entry_ref::operator=(const entry_ref& other)
{
	if (this != &other)
		set_path(other.fPath);
	return *this;
}

entry_ref::~entry_ref()
{
	delete[] fPath;
}

status_t entry_ref::set_path(const char* path)
{
	char* copy = nullptr;
	status_t status = B_OK;
	std::string absolute;
	if (path != nullptr && path[0] != '\0') {
		if (!Absolute(path, &absolute))
			status = B_ENTRY_NOT_FOUND;
		// Drop trailing slashes (but keep "/") so that the leaf is the entry's name.
		while (absolute.size() > 1 && absolute.back() == '/')
			absolute.pop_back();
		if (status == B_OK) {
			copy = new char[absolute.size() + 1];
			memcpy(copy, absolute.c_str(), absolute.size() + 1);
		}
	}
	delete[] fPath;
	fPath = copy;
	name = fPath != nullptr ? Leaf(fPath) : nullptr;
	return status;
}

status_t entry_ref::set_name(const char* newName)
{
	if (newName == nullptr || newName[0] == '\0' || strchr(newName, '/') != nullptr)
		return B_BAD_VALUE;
	std::string parent = fPath != nullptr ? std::string(fPath, name - fPath) : std::string("/");
	if (parent.empty() || parent.back() != '/')
		parent += '/';
	return set_path((parent + newName).c_str());
}

bool entry_ref::operator==(const entry_ref& other) const
{
	if (fPath == nullptr || other.fPath == nullptr)
		return fPath == other.fPath;
	return strcmp(fPath, other.fPath) == 0;
}

bool entry_ref::operator<(const entry_ref& other) const
{
	if (fPath == nullptr || other.fPath == nullptr)
		return fPath == nullptr && other.fPath != nullptr;
	return strcmp(fPath, other.fPath) < 0;
}
