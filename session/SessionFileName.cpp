#include "SessionFileName.h"

#include <cstring>

bool IsSessionFileName(const char* bytes)
{
	const size_t length = strlen(bytes);
	const size_t ending = sizeof(kSessionEnding) - 1;
	return length >= ending && memcmp(bytes + length - ending, kSessionEnding, ending) == 0;
}

std::string WithoutSessionEnding(const std::string& leaf)
{
	const size_t ending = sizeof(kSessionEnding) - 1;
	if (leaf.size() > ending && IsSessionFileName(leaf.c_str()))
		return leaf.substr(0, leaf.size() - ending);
	return leaf;
}
