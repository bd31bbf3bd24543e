// What makes a file a session by its name: the ending ".klapo". The one place that knows it;
// the command line, the panels, the autosaves and the names shown for a session ask here.
#pragma once

#include <string>

// The ending, with its dot.
inline constexpr const char kSessionEnding[] = ".klapo";

// Whether the name (bytes, not necessarily UTF-8; a path or a leaf) ends in ".klapo", in ASCII
// letters of either case as the sessions panel lists them. A leaf of only ".klapo" counts: the
// save panel writes one when asked to.
bool IsSessionFileName(const char* bytes);

// The name a session goes by: `leaf` without ".klapo", or as it is when that would leave
// nothing or it has another ending.
std::string WithoutSessionEnding(const std::string& leaf);
