// The SDL back end through SDL's disk driver, and the null device standing in when there is
// no audio device. Each case runs in a child process: the device is chosen once per process.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include <EntryRef.h>
#include <OS.h>
#include <SimpleGameSound.h>

#include "GameMixer.h"
#include "SoundFixtures.h"
#include "WaitFor.h"

namespace {

void use_sdl_driver(const char* driver, const std::string& file = "")
{
	unsetenv("KLAPO_AUDIO");
	setenv("SDL_AUDIODRIVER", driver, 1);
	if (!file.empty())
		setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
}

bool wait_until_silent(BSimpleGameSound& sound)
{
	return testsupport::WaitFor([&] { return !sound.IsPlaying(); }, 2000000);
}

TEST(SdlAudioTest, DiskDriverCapturesClicksAtTheirSpacing)
{
	TempFolder folder;
	const std::string capture = folder.Path("out.raw");
	const std::string click = folder.Path("click.wav");
	write_sound(click, 20, 1, 44100, [](int64, int32) { return 0.8f; });
	// The moments the clicks were started: a loaded machine may wake this thread late.
	const std::string stampsPath = folder.Path("stamps.txt");
	EXPECT_EXIT({
		use_sdl_driver("disk", capture);
		entry_ref ref(click.c_str());
		BSimpleGameSound sound(&ref);
		if (sound.InitCheck() != B_OK || strcmp(GameMixer::Default()->DeviceName(), "sdl") != 0)
			exit(1);
		FILE* stamps = fopen(stampsPath.c_str(), "w");
		if (stamps == nullptr)
			exit(1);
		snooze(100000);
		for (int i = 0; i < 3; i++) {
			fprintf(stamps, "%lld\n", (long long)system_time());
			sound.StartPlaying();
			snooze(100000);
		}
		fclose(stamps);
		snooze(200000);
		exit(0);
	}, testing::ExitedWithCode(0), "");
	std::vector<long long> stamps;
	FILE* stampFile = fopen(stampsPath.c_str(), "r");
	ASSERT_NE(stampFile, nullptr);
	for (long long stamp; fscanf(stampFile, "%lld", &stamp) == 1;)
		stamps.push_back(stamp);
	fclose(stampFile);
	ASSERT_EQ(stamps.size(), 3u);

	FILE* file = fopen(capture.c_str(), "rb");
	ASSERT_NE(file, nullptr);
	std::vector<float> stereo;
	float pair[2];
	while (fread(pair, sizeof(float), 2, file) == 2) {
		stereo.push_back(pair[0]);
		stereo.push_back(pair[1]);
	}
	fclose(file);
	std::vector<float> left = channel(stereo, 0);
	std::vector<int64> onsets;
	for (int64 at = first_above(left, 0.1f); at >= 0; at = first_above(left, 0.1f, at + 20)) {
		onsets.push_back(at);
		for (int64 i = at; i < at + 20; i++)
			ASSERT_FLOAT_EQ(left[i], 0.8f) << "the click arrives whole";
		EXPECT_EQ(left[at + 20], 0.0f);
	}
	ASSERT_EQ(onsets.size(), 3u);
	// As far apart as they were started (about 100 ms); the disk driver's pacing may run a few
	// per cent fast.
	for (size_t i = 1; i < onsets.size(); i++) {
		double apart = (stamps[i] - stamps[i - 1]) * 44100.0 / 1e6;
		EXPECT_NEAR(onsets[i] - onsets[i - 1], apart, apart * 0.1) << i;
	}
}

TEST(SdlAudioTest, WithoutADevicePlaysSilentlyOnTheNullDevice)
{
	TempFolder folder;
	const std::string click = folder.Path("click.wav");
	write_sound(click, 4410, 1, 44100, [](int64, int32) { return 0.8f; });
	EXPECT_EXIT({
		use_sdl_driver("no-such-driver");
		testing::internal::CaptureStdout();
		entry_ref ref(click.c_str());
		BSimpleGameSound sound(&ref);
		std::string said = testing::internal::GetCapturedStdout();
		if (said != "no audio device, playing silently\n")
			exit(1);
		if (strcmp(GameMixer::Default()->DeviceName(), "null") != 0)
			exit(2);
		sound.StartPlaying();
		// The null device keeps time: a 100 ms sound ends on its own.
		exit(sound.IsPlaying() && wait_until_silent(sound) ? 0 : 3);
	}, testing::ExitedWithCode(0), "");
}

}  // namespace
