// A regular file, read and written through a file descriptor. One thread at a time (any
// thread). Operations on a BFile that is not open return B_NO_INIT (or B_FILE_ERROR).
#pragma once

#include <DataIO.h>
#include <StorageDefs.h>
#include <SupportDefs.h>

class BEntry;
struct entry_ref;

class BFile : public BPositionIO {
public:
	BFile();
	BFile(const char* path, uint32 openMode);
	BFile(const entry_ref* ref, uint32 openMode);
	BFile(const BEntry* entry, uint32 openMode);
	~BFile() override;

	// openMode: B_READ_ONLY / B_WRITE_ONLY / B_READ_WRITE plus B_CREATE_FILE, B_ERASE_FILE,
	// B_FAIL_IF_EXISTS, B_OPEN_AT_END. Errors: B_ENTRY_NOT_FOUND, B_PERMISSION_DENIED,
	// B_FILE_EXISTS, B_IS_A_DIRECTORY, B_BAD_VALUE, B_FILE_ERROR.
	status_t SetTo(const char* path, uint32 openMode);
	status_t SetTo(const entry_ref* ref, uint32 openMode);
	status_t SetTo(const BEntry* entry, uint32 openMode);
	// Closes the file.
	void Unset();
	status_t InitCheck() const;

	bool IsReadable() const;
	bool IsWritable() const;

	ssize_t Read(void* buffer, size_t size) override;
	ssize_t Write(const void* buffer, size_t size) override;
	ssize_t ReadAt(off_t position, void* buffer, size_t size) override;
	ssize_t WriteAt(off_t position, const void* buffer, size_t size) override;
	off_t Seek(off_t position, uint32 seekMode) override;
	off_t Position() const override;
	status_t SetSize(off_t size) override;
	status_t GetSize(off_t* size) const override;
	// Flushes the file's data to the disk (fsync).
	status_t Sync();

	BFile(const BFile&) = delete;
	BFile& operator=(const BFile&) = delete;

private:
	int fFd;
	uint32 fMode;
	status_t fStatus;
};
