// Xlib's own handlers end the program: an X error (a request about a window that another client
// has just destroyed, say) with exit(1), a lost connection after printing a few lines. A program
// (one playing sound, say) must keep running through the first and save what it can on the
// second.
#pragma once

// Main thread, before SDL's video subsystem starts: SDL keeps the handlers it finds and puts them
// back when its video quits, so they also cover the requests SDL flushes on the way out.
// X errors are reported on standard error and ignored; a lost connection ends the program
// through emergency_exit (settings saved, one line on standard error, a non-zero status).
void install_x11_error_handlers();
