// The main thread's side of BApplication::Run. Internal to the application kit.
#pragma once

#include <MainThread.h>

// Main thread, at the start of Run.
void main_thread_begin();
// Main thread. Waits until a loop is registered or the application has ended; true (and the
// loop) when there is a loop to run and the application has not ended yet.
bool main_thread_wait_for_loop(MainThreadLoop* loop);
// Main thread. Waits until the application has ended.
void main_thread_wait_for_end();
// Main thread, at the end of Run: forgets the loop, so that the next Run starts afresh.
void main_thread_end();
// Application thread, when its loop has ended: stops a registered loop and wakes the main thread.
void main_thread_application_ended();
