// When the program cannot end the usual way (its display connection is gone, or a quit it was
// asked for did not finish before the user insisted), it still keeps what matters: a hook the
// application registers saves it, one line on standard error says why, and the process ends at
// once, without waiting for any loop.
#pragma once

// Any thread, usually once at start-up; null clears it. `save` runs at most once, on the thread
// that ends the program. It must not wait for other loopers (they may be stuck): lock with a
// timeout, or not at all.
void set_emergency_save(void (*save)(void* context), void* context);

// Any thread. Runs the save hook (once, whichever thread comes first; a second caller waits for
// the first to end the process), prints "klapo: <reason>" on standard error and ends the process
// with `status`, without destructors or exit handlers.
[[noreturn]] void emergency_exit(const char* reason, int status);
