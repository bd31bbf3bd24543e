#include "SessionFileName.h"

#include <cstring>

namespace {

constexpr size_t kEndingLength = sizeof(kSessionEnding) - 1;

// ASCII only, whatever the locale: the other bytes of a name are no letters here.
char Lower(char c)
{
	return c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c;
}

}  // namespace

bool IsSessionFileName(const char* bytes)
{
	const size_t length = strlen(bytes);
	if (length < kEndingLength)
		return false;
	const char* ending = bytes + length - kEndingLength;
	for (size_t i = 0; i < kEndingLength; i++) {
		if (Lower(ending[i]) != kSessionEnding[i])
			return false;
	}
	return true;
}

std::string WithoutSessionEnding(const std::string& leaf)
{
	if (leaf.size() > kEndingLength && IsSessionFileName(leaf.c_str()))
		return leaf.substr(0, leaf.size() - kEndingLength);
	return leaf;
}
