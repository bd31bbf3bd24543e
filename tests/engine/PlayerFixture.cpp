#include "PlayerFixture.h"

#include <EntryRef.h>

#include "GameMixer.h"
#include "audio/offline/OfflineAudio.h"

void PlayerTest::SetUp()
{
	player = new KlapoPlayer("KlapoLooper", 110, *song, *GameMixer::Default());
	click = folder.Path("click.wav");
	write_sound(click, 20, 1, 44100, [](int64, int32) { return 0.8f; });
	render(4096);  // whatever an earlier test left sounding dies away
}

void PlayerTest::TearDown()
{
	delete player;
	render(2048);
}

void PlayerTest::Load(int32 t, const std::string& path)
{
	ASSERT_EQ(player->InitSound(entry_ref(path.c_str()), t), 0) << path;
}

const std::vector<float>& PlayerTest::Run(int32 count, int32 frames)
{
	framesPerPulse = frames;
	for (int32 i = 0; i < count; i++) {
		player->Pulse();
		std::vector<float> left = channel(render(frames), 0);
		out.insert(out.end(), left.begin(), left.end());
	}
	return out;
}

std::vector<int64> PlayerTest::ClickPulses(float threshold) const
{
	std::vector<int64> pulses;
	for (int64 i = 0; i < (int64)out.size(); i++) {
		if (fabsf(out[i]) > threshold && (i == 0 || fabsf(out[i - 1]) <= threshold)) {
			double pulse = (double)(i - LatencyFrames()) / framesPerPulse;
			pulses.push_back(llround(pulse));
		}
	}
	return pulses;
}

int64 PlayerTest::LatencyFrames() const
{
	return llround(GameMixer::Default()->Latency() * 44100.0 / 1e6);
}
