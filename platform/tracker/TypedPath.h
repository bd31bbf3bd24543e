// What a path typed into the save panel's name field names: "/..." as it is, "~" and "~/..."
// under the home folder, anything else under the folder the panel shows. Nothing is read from
// the disk; ".." and "." stay for the folder's lookup to resolve.
#pragma once

#include <string>

// Any thread. The absolute path `typed` names when the panel shows `folder` (absolute) and the
// user's home is `home`; "" for an empty text, or for "~" with no home.
std::string ResolveTypedPath(const std::string& folder, const std::string& typed,
	const char* home);

// Any thread. Whether the text is a path to go to rather than a plain name: it holds a '/' or
// is "~".
bool IsTypedPath(const std::string& typed);
