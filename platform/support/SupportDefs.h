// Basic types and status codes shared by every kit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/types.h>

typedef int8_t int8;
typedef uint8_t uint8;
typedef int16_t int16;
typedef uint16_t uint16;
typedef int32_t int32;
typedef uint32_t uint32;
typedef int64_t int64;
typedef uint64_t uint64;

typedef int32 status_t;
typedef int64 bigtime_t;
typedef uint32 type_code;

// Status codes: B_OK is success, everything else is negative.
enum : status_t {
	B_OK = 0,
	B_NO_ERROR = 0,
	B_ERROR = -1,
	B_NO_MEMORY = -2147483647,
	B_BAD_VALUE,
	B_BAD_INDEX,
	B_BAD_TYPE,
	B_NAME_NOT_FOUND,
	B_NAME_IN_USE,
	B_BAD_THREAD_ID,
	B_BAD_THREAD_STATE,
	B_BAD_PORT_ID,
	B_TIMED_OUT,
	B_WOULD_BLOCK,
	B_INTERRUPTED,
	B_NO_INIT,
	B_BUSY,
	B_NOT_ALLOWED,
	B_PERMISSION_DENIED,
	B_IO_ERROR,
	B_FILE_ERROR,
	B_ENTRY_NOT_FOUND,
	B_FILE_EXISTS,
	B_NOT_A_DIRECTORY,
	B_IS_A_DIRECTORY,
	B_MISMATCHED_VALUES,
	B_BAD_DATA,
	B_UNSUPPORTED,
	B_DEVICE_NOT_FOUND,
	B_LAST_BUFFER_ERROR,
};

#ifndef B_FILE_NAME_LENGTH
#define B_FILE_NAME_LENGTH 256
#endif
#ifndef B_PATH_NAME_LENGTH
#define B_PATH_NAME_LENGTH 1024
#endif

// Marks functions that run on the audio callback thread or are called from it: they never
// lock, allocate, free, log or wait. clang 20+ checks this with -fsanitize=realtime.
// The GNU spelling of the attribute may lead a declaration (`KLAPO_NONBLOCKING void f();`);
// the [[clang::nonblocking]] spelling is only accepted after the parameter list.
#if defined(__clang__) && defined(__clang_major__) && __clang_major__ >= 20
#define KLAPO_NONBLOCKING __attribute__((nonblocking))
#else
#define KLAPO_NONBLOCKING
#endif

// Around small nonblocking wrappers of library calls the analysis (-Wfunction-effects) cannot
// see into, each with a line saying why the call is real-time safe.
#if defined(__clang__) && defined(__clang_major__) && __clang_major__ >= 20
#define KLAPO_TRUSTED_CALLS_BEGIN \
	_Pragma("clang diagnostic push") _Pragma("clang diagnostic ignored \"-Wfunction-effects\"")
#define KLAPO_TRUSTED_CALLS_END _Pragma("clang diagnostic pop")
#else
#define KLAPO_TRUSTED_CALLS_BEGIN
#define KLAPO_TRUSTED_CALLS_END
#endif

// A four-character code written as a string ("_QRQ" gives the value of '_QRQ': first character
// in the most significant byte), for headers that stay clear of -Wmultichar.
constexpr uint32 four_char_code(const char (&code)[5])
{
	return ((uint32)(uint8)code[0] << 24) | ((uint32)(uint8)code[1] << 16)
		| ((uint32)(uint8)code[2] << 8) | (uint32)(uint8)code[3];
}
