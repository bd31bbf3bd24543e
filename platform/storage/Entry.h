// A file system entry by its path, and get_ref_for_path. One thread at a time (any thread).
#pragma once

#include <EntryRef.h>
#include <StorageDefs.h>
#include <SupportDefs.h>

#include <string>

class BPath;

class BEntry {
public:
	BEntry();
	// traverse: a symbolic link is resolved to what it points at (following chains).
	BEntry(const char* path, bool traverse = false);
	BEntry(const entry_ref* ref, bool traverse = false);
	BEntry(const BEntry& other);
	BEntry& operator=(const BEntry& other);
	~BEntry();

	status_t SetTo(const char* path, bool traverse = false);
	status_t SetTo(const entry_ref* ref, bool traverse = false);
	void Unset();

	// B_OK when set (the entry itself need not exist), else B_NO_INIT or the SetTo error.
	status_t InitCheck() const;
	bool Exists() const;
	bool IsDirectory() const;
	bool IsFile() const;
	bool IsSymLink() const;

	status_t GetPath(BPath* path) const;
	status_t GetRef(entry_ref* ref) const;
	// name must hold B_FILE_NAME_LENGTH bytes.
	status_t GetName(char* name) const;
	// B_ENTRY_NOT_FOUND for "/".
	status_t GetParent(BEntry* parent) const;
	status_t GetSize(off_t* size) const;

	// Renames the entry (path relative to the entry's folder, or absolute) in one atomic step,
	// replacing an existing target only when clobber is true (else B_FILE_EXISTS). The entry
	// then refers to the new path.
	status_t Rename(const char* path, bool clobber = false);
	// Removes the entry (a file, or an empty folder).
	status_t Remove();

	bool operator==(const BEntry& other) const;
	bool operator!=(const BEntry& other) const { return !(*this == other); }

private:
	std::string fPath;
	status_t fStatus;
};

// Any thread. B_OK and the ref for the path (the entry need not exist; its folder must).
status_t get_ref_for_path(const char* path, entry_ref* ref);

// Any thread. Atomically replaces `to` by `from` (rename(2)); for writing a file in full and
// then putting it in place.
status_t rename_entry(const char* from, const char* to);
