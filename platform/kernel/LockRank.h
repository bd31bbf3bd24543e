// The order in which the program's locks nest: a thread that holds a lock takes only locks of a
// higher rank (the table "Lock ranks" in docs/ARCHITECTURE.md says who takes which). A deadlock
// needs two threads that take two locks in opposite orders, so a single order rules it out.
//
// In checked builds (KLAPO_CHECKS) every ranked lock reports here when a thread takes it first
// and when it lets go of it last; taking a lock whose rank is at or below that of a lock the
// thread holds stops the program with a message naming both. Elsewhere the calls cost nothing.
#pragma once

#include <SupportDefs.h>

enum : int32 {
	kLockRankPlayer = 5,         // the player's looper
	kLockRankApplication = 10,   // the application's looper
	kLockRankMainWindow = 20,    // the main window
	kLockRankOptionWindow = 30,  // the options window
	kLockRankWindow = 40,        // any other window: help, file panels, render progress
	kLockRankLooper = 45,        // any other looper
	kLockRankAlert = 50,         // an alert, shown from any looper's thread
};

namespace lock_rank {

// Any thread, before it waits for `lock` (which it does not hold): stops the program when the
// thread holds a lock of `rank` or higher. `name` names the lock in messages and lives as long
// as the program; file and line are where the caller takes it.
void BeforeTaking(const void* lock, int32 rank, const char* name, const char* file, int line);
// Any thread, once it holds `lock` (the first hold of a recursive lock).
void Taken(const void* lock, int32 rank, const char* name, const char* file, int line);
// Any thread holding `lock`: it is known by another rank and name from now on.
void Renamed(const void* lock, int32 rank, const char* name);
// Any thread, once it has let go of `lock` (the last hold); nothing when it did not hold it.
void Released(const void* lock);

}  // namespace lock_rank

#if !KLAPO_CHECKS
inline void lock_rank::BeforeTaking(const void*, int32, const char*, const char*, int) {}
inline void lock_rank::Taken(const void*, int32, const char*, const char*, int) {}
inline void lock_rank::Renamed(const void*, int32, const char*) {}
inline void lock_rank::Released(const void*) {}
#endif
