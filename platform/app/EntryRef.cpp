#include <EntryRef.h>

#include <cstring>
#include <string>
#include <unistd.h>

namespace {

std::string Absolute(const char* path)
{
	if (path[0] == '/')
		return path;
	char cwd[B_PATH_NAME_LENGTH];
	if (getcwd(cwd, sizeof(cwd)) == NULL)
		return std::string("/") + path;
	std::string result = cwd;
	if (result.empty() || result.back() != '/')
		result += '/';
	return result + path;
}

char* Leaf(char* path)
{
	char* slash = strrchr(path, '/');
	return slash != NULL ? slash + 1 : path;
}

}  // namespace

entry_ref::entry_ref() : name(NULL), fPath(NULL)
{
}

entry_ref::entry_ref(const char* path) : name(NULL), fPath(NULL)
{
	set_path(path);
}

entry_ref::entry_ref(const entry_ref& other) : name(NULL), fPath(NULL)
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
	char* copy = NULL;
	if (path != NULL && path[0] != '\0') {
		std::string absolute = Absolute(path);
		// Drop trailing slashes (but keep "/") so that the leaf is the entry's name.
		while (absolute.size() > 1 && absolute.back() == '/')
			absolute.pop_back();
		copy = new char[absolute.size() + 1];
		memcpy(copy, absolute.c_str(), absolute.size() + 1);
	}
	delete[] fPath;
	fPath = copy;
	name = fPath != NULL ? Leaf(fPath) : NULL;
	return B_OK;
}

status_t entry_ref::set_name(const char* newName)
{
	if (newName == NULL || newName[0] == '\0' || strchr(newName, '/') != NULL)
		return B_BAD_VALUE;
	std::string parent = fPath != NULL ? std::string(fPath, name - fPath) : std::string("/");
	if (parent.empty() || parent.back() != '/')
		parent += '/';
	return set_path((parent + newName).c_str());
}

bool entry_ref::operator==(const entry_ref& other) const
{
	if (fPath == NULL || other.fPath == NULL)
		return fPath == other.fPath;
	return strcmp(fPath, other.fPath) == 0;
}

bool entry_ref::operator<(const entry_ref& other) const
{
	if (fPath == NULL || other.fPath == NULL)
		return fPath == NULL && other.fPath != NULL;
	return strcmp(fPath, other.fPath) < 0;
}
