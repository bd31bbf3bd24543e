// libFuzzer target: any bytes handed to the session reader must be refused with a reason or
// accepted; an accepted session must write back to text that reads as the same session, and
// writing that again must give the same text. The same bytes as a sound's file name (any bytes
// but NUL, UTF-8 or not) must be written and read back to exactly those bytes.
#include <cstdlib>
#include <memory>
#include <string>

#include "SessionFormat.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	std::string text(reinterpret_cast<const char*>(data), size);
	const std::string folder = "/home/user/beats";
	std::string problem;

	if (!text.empty() && text.find('\0') == std::string::npos) {
		std::unique_ptr<SessionState> named(new SessionState());
		named->tracks[3].sound = text[0] == '/' ? text : folder + "/" + text;
		std::unique_ptr<SessionState> back(new SessionState());
		if (!ParseSession(FormatSession(*named, folder), folder, back.get(), &problem)
			|| back->tracks[3].sound != named->tracks[3].sound)
			abort();
	}

	std::unique_ptr<SessionState> first(new SessionState());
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
