#include "Assert.h"

#include <cstdio>
#include <cstdlib>

void klapo_assert_failed(const char* condition, const std::source_location& where)
{
	fprintf(stderr, "%s:%u: %s: check failed: %s\n", where.file_name(),
		(unsigned)where.line(), where.function_name(), condition);
	fflush(stderr);
	abort();
}
