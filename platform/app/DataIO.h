// Byte streams: BDataIO reads and writes in sequence, BPositionIO also at a position.
// BMemoryIO works on a caller's buffer, BMallocIO on a buffer of its own that grows.
// An object is used by one thread at a time (any thread).
#pragma once

#include <SupportDefs.h>
#include <cstdio>  // SEEK_SET, SEEK_CUR, SEEK_END
#include <sys/types.h>
#include <vector>

class BDataIO {
public:
	BDataIO() = default;
	virtual ~BDataIO();

	// Returns the number of bytes moved (0 at the end), or a negative error.
	virtual ssize_t Read(void* buffer, size_t size);
	virtual ssize_t Write(const void* buffer, size_t size);

	// Loops over short reads/writes; B_OK only when all bytes went. *bytesRead may be nullptr.
	status_t ReadExactly(void* buffer, size_t size, size_t* bytesRead = nullptr);
	status_t WriteExactly(const void* buffer, size_t size, size_t* bytesWritten = nullptr);

	BDataIO(const BDataIO&) = delete;
	BDataIO& operator=(const BDataIO&) = delete;
};

class BPositionIO : public BDataIO {
public:
	BPositionIO() = default;
	~BPositionIO() override;

	// Read and Write go through ReadAt/WriteAt at Position() and move it.
	ssize_t Read(void* buffer, size_t size) override;
	ssize_t Write(const void* buffer, size_t size) override;

	virtual ssize_t ReadAt(off_t position, void* buffer, size_t size) = 0;
	virtual ssize_t WriteAt(off_t position, const void* buffer, size_t size) = 0;

	// whence is SEEK_SET, SEEK_CUR or SEEK_END; returns the new position or a negative error.
	virtual off_t Seek(off_t position, uint32 seekMode) = 0;
	virtual off_t Position() const = 0;

	virtual status_t SetSize(off_t size);
	virtual status_t GetSize(off_t* size) const;
};

// A fixed buffer owned by the caller; writes never go past its size.
class BMemoryIO : public BPositionIO {
public:
	BMemoryIO(void* data, size_t length);
	BMemoryIO(const void* data, size_t length);  // read-only
	~BMemoryIO() override;

	ssize_t ReadAt(off_t position, void* buffer, size_t size) override;
	ssize_t WriteAt(off_t position, const void* buffer, size_t size) override;
	off_t Seek(off_t position, uint32 seekMode) override;
	off_t Position() const override;
	status_t SetSize(off_t size) override;

private:
	char* fBuffer;
	size_t fLength;
	size_t fBufferSize;
	size_t fPosition;
	bool fReadOnly;
};

// A buffer that grows as it is written.
class BMallocIO : public BPositionIO {
public:
	BMallocIO();
	~BMallocIO() override;

	ssize_t ReadAt(off_t position, void* buffer, size_t size) override;
	ssize_t WriteAt(off_t position, const void* buffer, size_t size) override;
	off_t Seek(off_t position, uint32 seekMode) override;
	off_t Position() const override;
	status_t SetSize(off_t size) override;

	const void* Buffer() const;
	size_t BufferLength() const;

private:
	std::vector<char> fData;
	size_t fPosition;
};
