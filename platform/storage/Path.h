// An absolute path string with helpers for its leaf and parent. A value type; any thread.
#pragma once

#include <StorageDefs.h>
#include <SupportDefs.h>

#include <string>

class BEntry;
struct entry_ref;

class BPath {
public:
	BPath();
	// Path plus an optional leaf appended. A relative path is made absolute against the
	// current directory; "." and ".." parts and repeated '/' are always resolved (normalize
	// also resolves symbolic links, so the entry must exist then).
	BPath(const char* path, const char* leaf = nullptr, bool normalize = false);
	BPath(const entry_ref* ref);
	BPath(const BEntry* entry);
	BPath(const BPath& other);
	BPath& operator=(const BPath& other);
	~BPath();

	status_t SetTo(const char* path, const char* leaf = nullptr, bool normalize = false);
	status_t SetTo(const entry_ref* ref);
	status_t SetTo(const BEntry* entry);
	void Unset();

	// B_OK when the path is set; B_NO_INIT or the error of the last SetTo otherwise.
	status_t InitCheck() const;
	// The path, or nullptr when not set.
	const char* Path() const;
	// The last component ("" for "/"), or nullptr when not set.
	const char* Leaf() const;
	// B_ENTRY_NOT_FOUND for "/"; B_NO_INIT when not set; B_BAD_VALUE for nullptr.
	status_t GetParent(BPath* parent) const;
	// Appends a relative path. B_BAD_VALUE for an absolute one.
	status_t Append(const char* path, bool normalize = false);

	bool operator==(const BPath& other) const;
	bool operator!=(const BPath& other) const { return !(*this == other); }
	bool operator==(const char* path) const;

private:
	std::string fPath;
	status_t fStatus;
};
