/*
 * Turns the name in KLAPO_DISPLAY into a back end through a table of names and constructors;
 * callers see only the Backend interface.
 */
#include "display/DisplayBackend.h"

#include "BackendTable.h"
#include "display/headless/HeadlessBackend.h"
#include "display/sdl/SdlBackend.h"

namespace display {

namespace {

template<typename T>
Backend* create()
{
	return new T();
}

// The first is the default. One line per back end.
const BackendEntry<Backend> kBackends[] = {
	{"sdl", "SDL2 windows on the desktop", create<SdlBackend>},
	{"headless", "no device: windows draw into memory, tests post the input", create<HeadlessBackend>},
};

}  // namespace

Backend& GetBackend()
{
	// The static is set once even when several threads get here first together.
	static Backend* backend = choose_backend("KLAPO_DISPLAY", kBackends).create();
	return *backend;
}

void CheckBackendChoice()
{
	choose_backend("KLAPO_DISPLAY", kBackends);
}

}  // namespace display
