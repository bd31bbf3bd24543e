// klapo --render of a session with whole-step loops: the loop's first hit comes every N/speed
// pulses, to the frame, for a hundred loops.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <sndfile.h>

#include "SessionFile.h"
#include "SessionState.h"
#include "SoundFixtures.h"
#include "SpawnProgram.h"

namespace {

// Frames where sound begins after at least a pulse's worth of silence.
std::vector<int64> Onsets(const std::vector<float>& sound, int64 quiet)
{
	std::vector<int64> onsets;
	int64 silent = quiet;
	for (size_t i = 0; i < sound.size(); i++) {
		if (std::fabs(sound[i]) < 1e-4f) {
			silent++;
			continue;
		}
		if (silent >= quiet)
			onsets.push_back((int64)i);
		silent = 0;
	}
	return onsets;
}

TEST(Render, WholeStepLoopsKeepTheirBarForAHundredLoops)
{
	TempFolder folder;
	const std::string click = folder.Path("click.wav");
	write_sound(click, 300, 1, 44100, [](int64 i, int32) { return i < 20 ? 0.8f : 0.0f; });
	constexpr int64 kSteps = 16;
	constexpr int64 kPulseFrames = 441;  // a period of 10 ms
	for (int64 hundredths : {25, 50, 75, 100}) {
		SessionState state;
		state.microPulsePeriod = 10000;
		state.wholeSteps = true;
		state.tracks[0].sound = click;
		state.tracks[0].hits[0] = 1;  // the loop's first step
		state.tracks[0].loopRight = kSteps - 1;
		state.tracks[0].speed = (float)hundredths / 100.0f;
		const std::string session = folder.Path("loop.klapo");
		std::string reason;
		ASSERT_EQ(WriteSessionFile(session.c_str(), state, &reason), B_OK) << reason;
		// Loop k starts on pulse ceil(k N / v); up to and with the start of loop 100.
		auto startOf = [&](int64 k) { return (k * kSteps * 100 + hundredths - 1) / hundredths; };
		const std::string out = folder.Path("loop.wav");
		const testsupport::CommandResult run = testsupport::run_command(std::string(KLAPO_BINARY)
			+ " --render '" + out + "' --format float --pulses " + std::to_string(startOf(100) + 1)
			+ " '" + session + "' 2>&1 >/dev/null");
		ASSERT_EQ(run.status, 0) << run.out;
		const std::vector<int64> onsets = Onsets(read_left_channel(out), kPulseFrames);
		ASSERT_EQ(onsets.size(), 101u) << "speed " << hundredths << "%";
		for (int64 k = 0; k <= 100; k++) {
			EXPECT_EQ(onsets[k] - onsets[0], startOf(k) * kPulseFrames)
				<< "speed " << hundredths << "% loop " << k;
		}
	}
}

}  // namespace
