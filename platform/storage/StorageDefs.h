// Limits and open modes of the storage kit.
#pragma once

#include <SupportDefs.h>

// B_FILE_NAME_LENGTH (256) and B_PATH_NAME_LENGTH (1024) come from SupportDefs.h.

// Open modes for BFile: one access mode, plus any of the flags.
enum : uint32 {
	B_READ_ONLY = 0x0000,
	B_WRITE_ONLY = 0x0001,
	B_READ_WRITE = 0x0002,
	B_ACCESS_MODE_MASK = 0x0003,
	B_FAIL_IF_EXISTS = 0x0100,  // with B_CREATE_FILE: fail when the file exists
	B_CREATE_FILE = 0x0200,     // create the file when it does not exist
	B_ERASE_FILE = 0x0400,      // truncate to 0 bytes
	B_OPEN_AT_END = 0x0800,     // every write appends
};
