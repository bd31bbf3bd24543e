// The one lock around SDL's shared start-up state, for the SDL display and the SDL audio device.
// SDL guards none of it: the reference counts of SDL_InitSubSystem and SDL_QuitSubSystem, the
// events subsystem that video and audio both bring up (and the first to quit tears down), the
// hints and their callbacks. The display starts video on the main thread while the audio device
// starts audio on whichever thread opens it first, so every SDL_InitSubSystem, SDL_QuitSubSystem,
// SDL_SetHint and SDL_ResetHint of either back end is made with this lock held.
#pragma once

#include <mutex>

// Header only: one lock for the whole program whichever kit a back end is compiled into.
inline std::mutex& sdl_subsystem_lock()
{
	static std::mutex lock;
	return lock;
}
