// A player over a song of its own and the offline device, with pulses driven one at a time from
// the test and the output captured as it renders.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "KlapoPlayer.h"
#include "Song.h"
#include "SoundFixtures.h"

class PlayerTest : public ::testing::Test {
protected:
	void SetUp() override;
	void TearDown() override;

	Track& TrackAt(int32 t) { return song->tracks[t]; }

	// Loads `path` into track `t` and expects it to work.
	void Load(int32 t, const std::string& path);

	// `count` pulses, each followed by `framesPerPulse` rendered frames; appends the output
	// to `out` (left channel) and returns it.
	const std::vector<float>& Run(int32 count, int32 framesPerPulse = 512);

	// The pulses (counted from the first Run) at which a click started in the output.
	std::vector<int64> ClickPulses(float threshold = 0.1f) const;

	// Frames between a pulse and the sound it starts.
	int64 LatencyFrames() const;

	std::unique_ptr<Song> song = std::make_unique<Song>();
	KlapoPlayer* player = nullptr;
	TempFolder folder;
	std::string click;       // 20 frames at 0.8, then nothing
	std::vector<float> out;  // left channel of everything Run rendered
	int32 framesPerPulse = 512;
};
