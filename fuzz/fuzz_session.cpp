// libFuzzer target: any bytes handed to the session reader must be refused with a reason or
// accepted; an accepted session must write back to text that reads as the same session, and
// writing that again must give the same text.
#include <cstdlib>
#include <memory>
#include <string>

#include "SessionFormat.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	std::string text(reinterpret_cast<const char*>(data), size);
	const std::string folder = "/home/user/beats";
	std::unique_ptr<SessionState> first(new SessionState());
	std::string problem;
	if (!ParseSession(text, folder, first.get(), &problem)) {
		if (problem.empty())
			abort();
		return 0;
	}
	std::string written = FormatSession(*first, folder);
	std::unique_ptr<SessionState> second(new SessionState());
	if (!ParseSession(written, folder, second.get(), &problem))
		abort();
	if (!SameSession(*first, *second))
		abort();
	if (FormatSession(*second, folder) != written)
		abort();
	return 0;
}
