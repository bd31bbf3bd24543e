// FolderOf and LeafOf over the edges their callers meet: the root, no '/', a trailing '/'.
#include <PathParts.h>

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(PathParts, FolderAndLeafSplitAtTheLastSlash)
{
	struct Case {
		const char* path;
		const char* folder;
		const char* leaf;
	};
	const Case cases[] = {
		{"/home/me/kick.wav", "/home/me", "kick.wav"},
		{"/kick.wav", "/", "kick.wav"},  // a file at the root
		{"/", "/", ""},
		{"kick.wav", ".", "kick.wav"},  // no '/': the working directory
		{"", ".", ""},
		{"sounds/kick.wav", "sounds", "kick.wav"},
		{"/home/me/", "/home/me", ""},  // a trailing '/' names no file
		{"//kick.wav", "/", "kick.wav"},
		{"/a b/.hidden.tmp", "/a b", ".hidden.tmp"},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.path);
		EXPECT_EQ(FolderOf(c.path), c.folder);
		EXPECT_EQ(LeafOf(c.path), c.leaf);
	}
}

}  // namespace
