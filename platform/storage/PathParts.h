// The folder and the leaf of a path, by its last '/' alone: nothing is read from the disk and
// nothing is normalized. For every path with a '/' after its first character,
// FolderOf(path) + "/" + LeafOf(path) == path.
#pragma once

#include <string>

// Any thread. What comes before the last '/': "/a" for "/a/b", "/" for "/a" and for "/",
// "a/b" for "a/b/". A path without a '/' (the empty one too) lies in the working
// directory: ".".
std::string FolderOf(const std::string& path);

// Any thread. What comes after the last '/': "b" for "/a/b", the whole path when it has no
// '/', "" when it ends in one ("/", "a/").
std::string LeafOf(const std::string& path);
