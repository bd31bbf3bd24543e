// klapo --render of a session with a song: every entry's scene at its bars, to the frame, the
// body as long as the chain, and the song's end silent but for what rings on.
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

// Where each click begins: the first sample above the threshold after a quiet one.
std::vector<int64> Clicks(const std::vector<float>& sound)
{
	std::vector<int64> clicks;
	for (size_t i = 0; i < sound.size(); i++) {
		if (std::fabs(sound[i]) > 0.1f && (i == 0 || std::fabs(sound[i - 1]) <= 0.1f))
			clicks.push_back((int64)i);
	}
	return clicks;
}

std::string Render(const std::string& out, const std::string& session,
	const std::string& options = "")
{
	const testsupport::CommandResult run = testsupport::run_command(std::string(KLAPO_BINARY)
		+ " --render '" + out + "' --format float " + options + " '" + session + "' 2>&1");
	return run.status == 0 ? "" : run.out;
}

TEST(SongRender, EveryEntrysSceneSoundsAtItsBarsAndTheBodyIsTheChain)
{
	TempFolder folder;
	const std::string click = folder.Path("click.wav");
	write_sound(click, 20, 1, 44100, [](int64, int32) { return 0.8f; });
	constexpr int64 kPulseFrames = 441;  // a period of 10 ms
	// Scene A: a bar of 16 pulses, hits on its first and ninth; B: 12 pulses, a hit on the
	// third; C at half speed, 11 pulses, its step 4 on the ninth.
	struct Shape {
		int16 right;
		float speed;
		std::vector<int32> hits;
	};
	const Shape shapes[] = {{15, 1.0f, {0, 8}}, {11, 1.0f, {2}}, {5, 0.5f, {4}}};
	SessionState state;
	state.microPulsePeriod = 10000;
	state.scenes.resize(3);
	for (int32 s = 0; s < 3; s++) {
		TrackState& track = state.scenes[s].tracks[0];
		track.sound = click;
		track.loopRight = shapes[s].right;
		track.speed = shapes[s].speed;
		for (int32 step : shapes[s].hits)
			track.hits[step] = 1;
	}
	// The session was saved in scene B: the song still starts with A.
	state.currentScene = 1;
	state.tracks[0] = state.scenes[1].tracks[0];
	state.tracks[0].position = 5;
	state.chain = {{0, 2}, {1, 1}, {2, 1}};  // A A B C, A's two bars as one entry
	const std::string session = folder.Path("song.klapo");
	std::string reason;
	ASSERT_EQ(WriteSessionFile(session.c_str(), state, &reason), B_OK) << reason;

	const std::string out = folder.Path("song.wav");
	ASSERT_EQ(Render(out, session), "");
	const std::vector<float> left = read_left_channel(out);
	const std::vector<int64> clicks = Clicks(left);
	ASSERT_FALSE(clicks.empty());
	std::vector<int64> pulses;
	for (int64 frame : clicks) {
		EXPECT_EQ((frame - clicks[0]) % kPulseFrames, 0) << "a click off its pulse's frame";
		pulses.push_back((frame - clicks[0]) / kPulseFrames);
	}
	EXPECT_EQ(pulses, (std::vector<int64>{0, 8, 16, 24, 32 + 2, 44 + 8}));
	// The body ends with C's bar, at pulse 55; the last click's 20 frames ring on after it.
	const int64 body = 55 * kPulseFrames;
	EXPECT_GE((int64)left.size(), body);
	EXPECT_LT((int64)left.size(), body + 8192);

	// --pulses still sets the length, the song playing from its start: round again it does not.
	ASSERT_EQ(Render(out, session, "--pulses 100"), "");
	EXPECT_EQ(Clicks(read_left_channel(out)).size(), 6u);
}

}  // namespace
