#include "ExportFixtures.h"

#include <cmath>
#include <random>
#include <string>

SessionState RandomSession(const TempFolder& folder, uint32 seed)
{
	std::mt19937 random(seed);
	std::uniform_real_distribution<float> unit(0.0f, 1.0f);
	SessionState state;
	state.microPulsePeriod = 20000 + (int64)(random() % 20000);
	for (int32 t = 0; t < kTrackCount; t++) {
		TrackState& track = state.tracks[t];
		if (t < 7) {
			track.sound = folder.Path(("sound" + std::to_string(t) + ".wav").c_str());
			const double hz = 80.0 + 90.0 * t;
			const int64 frames = 2000 + (int64)(random() % 6000);
			write_sound(track.sound, frames, 1 + t % 2, t == 3 ? 48000 : 44100,
				[&](int64 i, int32 c) {
					return (float)(0.95 * std::sin(6.283185307 * hz * (double)i / 44100.0 + c)
						* std::exp(-(double)i / (double)frames));
				});
		}
		for (int32 step = 0; step < kStepCount; step++) {
			track.hits[step] = unit(random) < 0.3f;
			track.pan[step] = unit(random) * 2.0f - 1.0f;
			track.gain[step] = 0.5f + unit(random) * 0.5f;
			track.freq[step] = unit(random) * 2.0f - 1.0f;
		}
		track.freqRange = (float)(random() % 3000);
		track.glissTime = t % 3 == 0 ? 30000.0f : 0.0f;
		track.speed = 0.3f + unit(random) * 0.7f;
		track.trackGain = 0.7f + unit(random) * 0.3f;
		track.loopLeft = (int16)(random() % 100);
		track.loopRight = (int16)(track.loopLeft + 50 + random() % 500);
	}
	state.tracks[6].muted = true;
	return state;
}
