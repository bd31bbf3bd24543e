// Guards around SDL's X11 calls that wait for the server to report a window's map state: for a
// window another client has destroyed, the report never comes and SDL would wait for ever.
#pragma once

struct SDL_Window;

// Main thread, right before SDL_HideWindow or SDL_DestroyWindow (which hides first). SDL then
// waits for an UnmapNotify when it believes the window is shown; one is queued in front for it,
// so it never waits for the server. A real one arriving later is for a window already hidden or
// gone, which SDL ignores. Does nothing unless SDL talks to X11.
void x11_unblock_hide(SDL_Window* window);

// Main thread. Whether the X window under an SDL window still exists (one round trip); true when
// SDL does not talk to X11.
bool x11_window_exists(SDL_Window* window);

// Main thread. Asks for the window's content area at (x, y) on the screen, as
// SDL_SetWindowPosition does (less the decorations SDL knows of), without waiting for the window
// manager's answer: SDL polls for it up to 100 ms, sleeping 10 ms at a time, every time. SDL
// learns the new position from the ConfigureNotify that follows, as it does for any move the
// window manager makes. Does SDL_SetWindowPosition itself unless SDL talks to X11.
void x11_move_window(SDL_Window* window, int x, int y);
