#include "LockRank.h"

#if KLAPO_CHECKS

#include <Assert.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

struct Held {
	const void* lock;
	int32 rank;
	const char* name;
	const char* file;
	int line;
};

// Only ever touched by its own thread.
thread_local std::vector<Held> tHeld;

}  // namespace

void lock_rank::BeforeTaking(const void* lock, int32 rank, const char* name, const char* file,
	int line)
{
	for (const Held& held : tHeld) {
		if (held.lock == lock || held.rank < rank)
			continue;
		char text[512];
		snprintf(text, sizeof(text),
			"locks nest by rank: \"%s\" (rank %d) taken while holding \"%s\" (rank %d, taken "
			"at %s:%d)", name, (int)rank, held.name, (int)held.rank, held.file, held.line);
		klapo_assert_failed(text, file, line, "lock_rank::BeforeTaking");
	}
}

void lock_rank::Taken(const void* lock, int32 rank, const char* name, const char* file, int line)
{
	// A lock of the same address still listed belonged to a lock that is gone.
	std::erase_if(tHeld, [&](const Held& held) { return held.lock == lock; });
	tHeld.push_back(Held{lock, rank, name, file, line});
}

void lock_rank::Renamed(const void* lock, int32 rank, const char* name)
{
	for (Held& held : tHeld) {
		if (held.lock == lock) {
			held.rank = rank;
			held.name = name;
		}
	}
}

void lock_rank::Released(const void* lock)
{
	std::erase_if(tHeld, [&](const Held& held) { return held.lock == lock; });
}

#endif
