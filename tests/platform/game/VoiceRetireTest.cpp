// The way a voice is freed: its owner retires it while the audio callback may still hold
// commands for it, and the mixer frees it only once the callback has taken every one of them.
// Here several threads make, play and delete sounds on one mixer while another renders without
// pause, so that retire requests meet a callback in every state; the sanitizer builds see any
// voice touched after it was freed, and the count of live voices shows none is kept.
#include <gtest/gtest.h>

#include <EntryRef.h>
#include <SimpleGameSound.h>

#include "GameVoice.h"
#include "OfflineOutput.h"
#include "SoundFixtures.h"

#include <atomic>
#include <thread>
#include <vector>

namespace {

TEST(VoiceRetire, SoundsDeletedWhileTheMixerRendersAreFreedOnceItHasLetGo)
{
	TempFolder folder;
	const std::string path = folder.Path("tone.wav");
	ASSERT_TRUE(write_sine(path, 440, 2205));
	const entry_ref ref(path.c_str());

	const int64 aliveBefore = GameVoice::Alive();
	OfflineOutput output;
	GameMixer& mixer = output.Mixer();

	constexpr int kMakers = 4;
	constexpr int kSoundsEach = 300;
	std::atomic<int> makersLeft{kMakers};
	std::atomic<int> failed{0};
	std::vector<std::thread> makers;
	for (int m = 0; m < kMakers; m++) {
		makers.emplace_back([&, m] {
			for (int i = 0; i < kSoundsEach; i++) {
				BSimpleGameSound* sound = new BSimpleGameSound(&ref, &mixer);
				if (sound->InitCheck() != B_OK) {
					failed.fetch_add(1);
				} else {
					// Commands of every kind still queued when the sound goes.
					sound->SetGain(0.5f);
					sound->SetPan(m % 2 == 0 ? -0.5f : 0.5f);
					sound->StartPlaying();
					if (i % 3 == 0)
						sound->StopPlaying();
					if (i % 5 == 0)
						sound->StartPlaying();
				}
				delete sound;
			}
			makersLeft.fetch_sub(1, std::memory_order_release);
		});
	}

	// The callback runs back to back until every maker is done, as a device would.
	std::vector<float> block(2 * 64);
	int64 blocks = 0;
	while (makersLeft.load(std::memory_order_acquire) > 0) {
		ASSERT_EQ(output.Render(block.data(), 64), B_OK);
		blocks++;
	}
	for (std::thread& t : makers)
		t.join();
	EXPECT_EQ(failed.load(), 0);
	EXPECT_GT(blocks, 0);

	// Every request is in by now: one more callback takes them and lets the voices go, and the
	// render that called it frees them.
	ASSERT_EQ(output.Render(block.data(), 64), B_OK);
	EXPECT_EQ(GameVoice::Alive(), aliveBefore);
}

}  // namespace
