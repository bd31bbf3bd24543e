#include "TypedPath.h"

std::string ResolveTypedPath(const std::string& folder, const std::string& typed,
	const char* home)
{
	if (typed.empty())
		return "";
	if (typed[0] == '/')
		return typed;
	if (typed == "~" || typed.compare(0, 2, "~/") == 0) {
		if (home == nullptr || home[0] != '/')
			return "";
		std::string base = home;
		return typed.size() <= 2 ? base : (base == "/" ? "" : base) + typed.substr(1);
	}
	return (folder == "/" ? "" : folder) + "/" + typed;
}

bool IsTypedPath(const std::string& typed)
{
	return typed == "~" || typed.find('/') != std::string::npos;
}
