#include "EmergencyExit.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <mutex>

namespace {

std::mutex sHookLock;
void (*sSave)(void*) = nullptr;
void* sContext = nullptr;

}  // namespace

void set_emergency_save(void (*save)(void* context), void* context)
{
	std::lock_guard<std::mutex> guard(sHookLock);
	sSave = save;
	sContext = context;
}

void emergency_exit(const char* reason, int status)
{
	// Never unlocked: the first caller ends the process, a second one waits for that.
	static std::mutex ending;
	ending.lock();

	{
		// Held through the save: whoever clears the hook (the application's destructor) waits,
		// so what the hook saves from stays alive until the process ends.
		std::lock_guard<std::mutex> guard(sHookLock);
		if (sSave != nullptr)
			sSave(sContext);
	}
	fflush(stdout);

	char line[512];
	int length = snprintf(line, sizeof(line), "klapo: %s\n", reason != nullptr ? reason : "");
	if (length > (int)sizeof(line) - 1)
		length = (int)sizeof(line) - 1;
	if (length > 0 && write(STDERR_FILENO, line, (size_t)length) < 0) {
		// Nowhere left to say it.
	}
	_exit(status);
}
