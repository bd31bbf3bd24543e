/*
 * Writes the failed check to stderr, then aborts, so control never returns to the caller.
 */
#include "Assert.h"

#include <cstdio>
#include <cstdlib>

void klapo_assert_failed(const char* condition, const char* file, int line,
	const char* function)
{
	fprintf(stderr, "%s:%d: %s: check failed: %s\n", file, line, function, condition);
	fflush(stderr);
	abort();
}
