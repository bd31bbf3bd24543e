// libFuzzer target: any file handed to the game-sound loader must give a usable sound or a
// clean InitCheck failure, without a crash, a leak or an unbounded allocation.
#include <EntryRef.h>
#include <SimpleGameSound.h>

#include "OfflineOutput.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

static std::string sPath;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
	setenv("KLAPO_AUDIO", "offline", 1);
	char pattern[] = "/tmp/klapo-fuzz-sound-XXXXXX";
	int fd = mkstemp(pattern);
	if (fd < 0)
		abort();
	close(fd);
	sPath = pattern;
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	FILE* file = fopen(sPath.c_str(), "wb");
	if (file == nullptr)
		abort();
	if (size > 0 && fwrite(data, 1, size, file) != size)
		abort();
	fclose(file);

	entry_ref ref(sPath.c_str());
	BSimpleGameSound* sound = new BSimpleGameSound(&ref);
	if (sound->InitCheck() == B_OK)
		sound->StartPlaying();
	delete sound;
	// A deleted sound's voice is freed once the mixer's callback has seen it go; the offline
	// device only calls back when asked, so ask for one block, or every run's voice stays.
	float block[2 * 64];
	render_offline_frames(block, 64);
	return 0;
}
