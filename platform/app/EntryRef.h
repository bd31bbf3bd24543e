// A reference to a file system entry: here simply its absolute path.
// A value type; copy it freely. Any thread.
#pragma once

#include <SupportDefs.h>

struct entry_ref {
	entry_ref();
	// A relative path is taken relative to the current directory. The entry need not exist.
	// When the current directory cannot be read, a relative path leaves the ref unset.
	entry_ref(const char* path);
	entry_ref(const entry_ref& other);
	entry_ref& operator=(const entry_ref& other);
	~entry_ref();

	// Sets the whole absolute path (relative: against the current directory). nullptr unsets.
	// B_ENTRY_NOT_FOUND, and the ref unset, for a relative path when the current directory
	// cannot be read.
	status_t set_path(const char* path);
	// Replaces the leaf name, keeping the parent folder. B_BAD_VALUE for nullptr, an empty name or
	// one containing '/'.
	status_t set_name(const char* name);

	// The absolute path, or nullptr when unset.
	const char* path() const { return fPath; }

	bool operator==(const entry_ref& other) const;
	bool operator!=(const entry_ref& other) const { return !(*this == other); }
	bool operator<(const entry_ref& other) const;

	// The leaf name (points into this object; nullptr when unset). Read it, do not write it.
	char* name;

private:
	char* fPath;
};
