#include "display/DisplayBackend.h"

#include "display/headless/HeadlessBackend.h"
#include "display/sdl/SdlBackend.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace display {

Backend& GetBackend()
{
	static Backend* backend = [] {
		const char* choice = getenv("KLAPO_DISPLAY");
		if (choice != nullptr && strcmp(choice, "headless") == 0)
			return static_cast<Backend*>(new HeadlessBackend());
		return static_cast<Backend*>(new SdlBackend());
	}();
	return *backend;
}

}  // namespace display
