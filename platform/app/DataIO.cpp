/*
 * Reduces sequential access to positioned access: ReadExactly and WriteExactly loop over the
 * virtual Read and Write, which in a BPositionIO fetch the position, call ReadAt or WriteAt and
 * then Seek past the bytes moved. The two memory classes supply those primitives and share
 * SeekTarget for the arithmetic. Their ReadAt and WriteAt leave the position alone, and it may lie
 * beyond the end of the data, where reads give 0.
 */
#include <DataIO.h>

#include <algorithm>
#include <cstring>
#include <limits>

BDataIO::~BDataIO() = default;

ssize_t BDataIO::Read(void*, size_t)
{
	return B_UNSUPPORTED;
}

ssize_t BDataIO::Write(const void*, size_t)
{
	return B_UNSUPPORTED;
}

// Bytes that arrived before a failure stay in the buffer, and bytesRead is set then too. For size
// 10 and reads of 6, then 0, it reports 6 and B_BAD_DATA. Size 0 gives B_OK without a Read.
status_t BDataIO::ReadExactly(void* buffer, size_t size, size_t* bytesRead)
{
	size_t done = 0;
	status_t status = B_OK;
	while (done < size) {
		ssize_t got = Read((char*)buffer + done, size - done);
		if (got < 0) {
			status = (status_t)got;
			break;
		}
		if (got == 0) {
			status = B_BAD_DATA;  // ended early
			break;
		}
		done += (size_t)got;
	}
	if (bytesRead != nullptr)
		*bytesRead = done;
	return status;
}

status_t BDataIO::WriteExactly(const void* buffer, size_t size, size_t* bytesWritten)
{
	size_t done = 0;
	status_t status = B_OK;
	while (done < size) {
		ssize_t put = Write((const char*)buffer + done, size - done);
		if (put < 0) {
			status = (status_t)put;
			break;
		}
		// Retrying after 0 could loop forever; a full BMemoryIO ends up here.
		if (put == 0) {
			status = B_IO_ERROR;
			break;
		}
		done += (size_t)put;
	}
	if (bytesWritten != nullptr)
		*bytesWritten = done;
	return status;
}

BPositionIO::~BPositionIO() = default;

ssize_t BPositionIO::Read(void* buffer, size_t size)
{
	off_t position = Position();
	if (position < 0)
		return (ssize_t)position;
	ssize_t got = ReadAt(position, buffer, size);
	if (got > 0)
		Seek(position + got, SEEK_SET);
	return got;
}

ssize_t BPositionIO::Write(const void* buffer, size_t size)
{
	off_t position = Position();
	if (position < 0)
		return (ssize_t)position;
	ssize_t put = WriteAt(position, buffer, size);
	if (put > 0)
		Seek(position + put, SEEK_SET);
	return put;
}

status_t BPositionIO::SetSize(off_t)
{
	return B_UNSUPPORTED;
}

status_t BPositionIO::GetSize(off_t* size) const
{
	if (size == nullptr)
		return B_BAD_VALUE;
	// Measuring needs Seek, which is not const; the position is put back afterwards.
	BPositionIO* self = const_cast<BPositionIO*>(this);
	off_t here = self->Position();
	off_t end = self->Seek(0, SEEK_END);
	self->Seek(here, SEEK_SET);
	if (end < 0)
		return (status_t)end;
	*size = end;
	return B_OK;
}

namespace {

// The new position for a seek, or -1 when it would be negative or the mode is unknown.
off_t SeekTarget(off_t position, uint32 mode, off_t current, off_t end)
{
	off_t base;
	switch (mode) {
		case SEEK_SET: base = 0; break;
		case SEEK_CUR: base = current; break;
		case SEEK_END: base = end; break;
		default: return -1;
	}
	// Tested by subtraction because the sum itself could overflow, which is undefined for signed
	// numbers. If the maximum were 127, base 100 and position 30 would be refused, as 100 > 97.
	if (position > 0 && base > std::numeric_limits<off_t>::max() - position)
		return -1;
	off_t target = base + position;
	return target < 0 ? -1 : target;
}

}  // namespace

BMemoryIO::BMemoryIO(void* data, size_t length)
	: fBuffer((char*)data), fLength(length), fBufferSize(length), fPosition(0), fReadOnly(false)
{
}

// The cast only lets both constructors share fBuffer; fReadOnly is what makes WriteAt and SetSize
// refuse.
BMemoryIO::BMemoryIO(const void* data, size_t length)
	: fBuffer((char*)data), fLength(length), fBufferSize(length), fPosition(0), fReadOnly(true)
{
}

BMemoryIO::~BMemoryIO() = default;

ssize_t BMemoryIO::ReadAt(off_t position, void* buffer, size_t size)
{
	if (position < 0 || buffer == nullptr)
		return B_BAD_VALUE;
	if ((size_t)position >= fLength)
		return 0;
	size_t count = std::min(size, fLength - (size_t)position);
	memcpy(buffer, fBuffer + position, count);
	return (ssize_t)count;
}

ssize_t BMemoryIO::WriteAt(off_t position, const void* buffer, size_t size)
{
	if (fReadOnly)
		return B_NOT_ALLOWED;
	if (position < 0 || buffer == nullptr)
		return B_BAD_VALUE;
	if ((size_t)position >= fBufferSize)
		return 0;
	size_t count = std::min(size, fBufferSize - (size_t)position);
	memcpy(fBuffer + position, buffer, count);
	// Writing past fLength extends it, but a gap keeps what the buffer held: with 10 bytes cut to
	// 4 by SetSize, 3 bytes written at 6 give length 9 and leave bytes 4 and 5 as they were.
	fLength = std::max(fLength, (size_t)position + count);
	return (ssize_t)count;
}

off_t BMemoryIO::Seek(off_t position, uint32 seekMode)
{
	off_t target = SeekTarget(position, seekMode, (off_t)fPosition, (off_t)fLength);
	if (target < 0)
		return B_BAD_VALUE;
	fPosition = (size_t)target;
	return target;
}

off_t BMemoryIO::Position() const
{
	return (off_t)fPosition;
}

status_t BMemoryIO::SetSize(off_t size)
{
	if (fReadOnly)
		return B_NOT_ALLOWED;
	if (size < 0 || (size_t)size > fBufferSize)
		return B_BAD_VALUE;
	fLength = (size_t)size;
	return B_OK;
}

BMallocIO::BMallocIO() : fPosition(0)
{
}

BMallocIO::~BMallocIO() = default;

ssize_t BMallocIO::ReadAt(off_t position, void* buffer, size_t size)
{
	if (position < 0 || buffer == nullptr)
		return B_BAD_VALUE;
	if ((size_t)position >= fData.size())
		return 0;
	size_t count = std::min(size, fData.size() - (size_t)position);
	memcpy(buffer, fData.data() + position, count);
	return (ssize_t)count;
}

ssize_t BMallocIO::WriteAt(off_t position, const void* buffer, size_t size)
{
	if (position < 0 || buffer == nullptr)
		return B_BAD_VALUE;
	size_t end = (size_t)position + size;
	// Growing fills a gap with zeros: 3 bytes written at 6 into 4 give size 9, with bytes 4 and 5
	// zero. It may also move the storage, so fetch Buffer() again after a write.
	if (end > fData.size())
		fData.resize(end);
	memcpy(fData.data() + position, buffer, size);
	return (ssize_t)size;
}

off_t BMallocIO::Seek(off_t position, uint32 seekMode)
{
	off_t target = SeekTarget(position, seekMode, (off_t)fPosition, (off_t)fData.size());
	if (target < 0)
		return B_BAD_VALUE;
	fPosition = (size_t)target;
	return target;
}

off_t BMallocIO::Position() const
{
	return (off_t)fPosition;
}

status_t BMallocIO::SetSize(off_t size)
{
	if (size < 0)
		return B_BAD_VALUE;
	// fPosition stays put: after a cut below it, Read returns 0 and a Write of some bytes first
	// zero-fills up to it.
	fData.resize((size_t)size);
	return B_OK;
}

const void* BMallocIO::Buffer() const
{
	return fData.data();
}

size_t BMallocIO::BufferLength() const
{
	return fData.size();
}
