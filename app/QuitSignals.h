// SIGTERM, SIGINT and SIGHUP end the program the way closing its main window does: the
// application is asked to quit and writes its settings. They are taken by one thread of their
// own, so no other thread (SDL's included) ever sees them.
#pragma once

// Main thread, first thing in main, before any other thread exists: blocks the three signals in
// this thread and so in every thread made after it.
void block_quit_signals();
// Main thread, before any other thread exists: the default again (a render from the command
// line ends at Ctrl+C or SIGTERM, leaving nothing at its OUT).
void unblock_quit_signals();

// Main thread, once the application object exists. Starts the thread that waits for the signals.
// The first one asks the application to quit; another one before the program has ended means
// the quit is stuck: the program then ends at once with its settings saved (emergency_exit).
void watch_quit_signals();

// Main thread, in a program that takes the quit signals the default way (a render from the
// command line): they still end it at once, but first remove the temporary file of a write in
// progress, so that a render ended during its final write leaves nothing behind.
void remove_temporaries_at_quit_signals();
