// Files that are not usable sounds fail InitCheck cleanly, before any large memory is taken.
#include <gtest/gtest.h>

#include <EntryRef.h>
#include <SimpleGameSound.h>

#include "BrokenFiles.h"
#include "SoundFixtures.h"
#include "audio/offline/OfflineAudio.h"

namespace {

bool loads(const char* path)
{
	entry_ref ref(path);
	BSimpleGameSound sound(&ref);
	if (sound.InitCheck() == B_OK)
		return true;
	// Everything else is a no-op on a failed sound.
	sound.SetPan(1.0f);
	sound.StartPlaying();
	return sound.IsPlaying();
}

TEST(BrokenFilesTest, EveryBrokenFileFailsInitCheck)
{
	TempFolder folder;
	for (const BrokenFile& file : make_broken_files(folder.Path()))
		EXPECT_FALSE(loads(file.path.c_str())) << file.what;
	EXPECT_FALSE(load_unreadable(folder.Path("locked.wav"), &loads)) << "unreadable";
	std::vector<float> out(4096);
	offline_audio_render(out.data(), 2048);
	for (float v : out)
		ASSERT_EQ(v, 0.0f);
}

}  // namespace
