// An X error (a request about a window the server has just destroyed, say) ends a program by
// default. A program (one playing sound, say) must keep running: report the error and go on.
#pragma once

// Main thread, after SDL's video subsystem is up. Does nothing unless SDL talks to X11.
void install_x11_error_reporter();
