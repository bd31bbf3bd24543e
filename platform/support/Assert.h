// Checks of the program's own contracts (a lock held, the right thread), on in Debug and
// sanitizer builds and wherever KLAPO_CHECKS is configured on (the Makefile's tree), and
// compiled away elsewhere: the condition is then not even evaluated, so a check may cost what
// it likes.
#pragma once

// Prints the failed condition and where it is, then aborts.
[[noreturn]] void klapo_assert_failed(const char* condition, const char* file, int line,
	const char* function);

#if KLAPO_CHECKS
#define KLAPO_ASSERT(condition) \
	((condition) ? (void)0 : klapo_assert_failed(#condition, __FILE__, __LINE__, __func__))
#else
#define KLAPO_ASSERT(condition) ((void)0)
#endif
