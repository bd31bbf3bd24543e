#include "SessionFixtures.h"

#include <cfloat>

std::unique_ptr<SessionState> BusySession(const std::string& folder)
{
	std::unique_ptr<SessionState> state(new SessionState());
	state->microPulsePeriod = 42875;
	state->activeTrack = 6;
	for (int32 t = 0; t < kTrackCount; t++) {
		TrackState& track = state->tracks[t];
		track.sound = t % 3 == 2 ? std::string()
			: t % 3 == 0 ? folder + "/kit/sound " + std::to_string(t) + ".wav"
			: "/elsewhere/\"quoted\" \\ " + std::to_string(t) + ".flac";
		for (int32 i = 0; i < kStepCount; i++) {
			track.events[i] = (float)((i * 13 + t) % 100) / 99.0f;
			track.pan[i] = (float)(i % 7) / 3.0f - 1.0f;
			track.gain[i] = (float)((i + t) % 11) / 10.0f;
			track.freq[i] = -(float)((i * 3) % 50) / 49.0f;
			track.hits[i] = (i * 7 + t) % 5 == 0 ? 1 : 0;
		}
		track.pan[1] = -0.0f;
		track.freq[2] = FLT_TRUE_MIN;
		track.events[3] = 1.0f - FLT_EPSILON / 2;
		track.loopLeft = (int16)(1 + t * 3);
		track.loopRight = (int16)(648 - t);
		track.speed = 0.1f + 0.1f * (float)t;
		track.position = -0.75f + (float)t * 80.3f;
		track.lumpiness = (int16)(7 + t * 13);
		track.freqRange = 3500.0f / 3.0f;
		track.glissTime = 250000.5f;
		track.trackGain = 1.0f / 3.0f;
		track.muted = t % 2 == 1;
		track.zoomed = t == 2 || t == 7;
		track.midiNote = t == 4 ? 127 : t == 5 ? 0 : -1;
	}
	return state;
}
