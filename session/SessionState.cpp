#include "SessionState.h"

#include <cstring>
#include <memory>

#include "Song.h"

TrackState::TrackState()
	:
	loopLeft(0),
	loopRight(kStepCount - 1),
	speed(0.5f),
	position(0.0f),
	lumpiness(50),
	freqRange(1000.0f),
	glissTime(0.0f),
	trackGain(1.0f),
	muted(false),
	zoomed(false),
	midiNote(-1)
{
	for (int32 i = 0; i < kStepCount; i++) {
		events[i] = 0.0f;
		pan[i] = 0.0f;
		gain[i] = 0.5f;
		freq[i] = 0.0f;
		hits[i] = 0;
	}
}

SessionState::SessionState()
	:
	microPulsePeriod(125000),
	activeTrack(0)
{
}

namespace {

bool SameBits(float a, float b)
{
	return memcmp(&a, &b, sizeof(float)) == 0;
}

bool SameTrackContent(const TrackState& a, const TrackState& b)
{
	return a.sound == b.sound && memcmp(a.events, b.events, sizeof(a.events)) == 0
		&& memcmp(a.pan, b.pan, sizeof(a.pan)) == 0
		&& memcmp(a.gain, b.gain, sizeof(a.gain)) == 0
		&& memcmp(a.freq, b.freq, sizeof(a.freq)) == 0
		&& memcmp(a.hits, b.hits, sizeof(a.hits)) == 0 && a.loopLeft == b.loopLeft
		&& a.loopRight == b.loopRight && SameBits(a.speed, b.speed)
		&& a.lumpiness == b.lumpiness && SameBits(a.freqRange, b.freqRange)
		&& SameBits(a.glissTime, b.glissTime) && SameBits(a.trackGain, b.trackGain)
		&& a.muted == b.muted && a.zoomed == b.zoomed && a.midiNote == b.midiNote;
}

bool SameScenes(const SessionState& a, const SessionState& b)
{
	if (a.scenes.size() != b.scenes.size() || a.currentScene != b.currentScene
		|| a.chain != b.chain || a.loopsSong != b.loopsSong)
		return false;
	for (size_t s = 0; s < a.scenes.size(); s++) {
		for (int32 t = 0; t < kTrackCount; t++) {
			if (!SameTrackContent(a.scenes[s].tracks[t], b.scenes[s].tracks[t]))
				return false;
		}
	}
	return true;
}

void CaptureTrack(const Track& track, TrackState* out)
{
	for (int32 i = 0; i < kStepCount; i++) {
		out->events[i] = track.events[i];
		out->pan[i] = track.pan[i];
		out->gain[i] = track.gain[i];
		out->freq[i] = track.freq[i];
		out->hits[i] = track.hits[i] != 0 ? 1 : 0;
	}
	LoopSpan loop = track.loop.Get();
	out->loopLeft = loop.loopLeft;
	out->loopRight = loop.loopRight;
	out->speed = track.speed;
	out->position = track.position;
	out->lumpiness = track.lumpiness;
	out->freqRange = track.freqRange;
	out->glissTime = track.glissTime;
	out->trackGain = track.trackGain;
	out->muted = track.muted != 0;
}

}  // namespace

bool SessionState::HasScenes() const
{
	if (scenes.size() > 1 || !chain.empty() || loopsSong)
		return true;
	for (const SceneState& scene : scenes) {
		for (const TrackState& track : scene.tracks) {
			if (!track.sound.empty())
				return true;
		}
	}
	return false;
}

bool SameContent(const SessionState& a, const SessionState& b)
{
	if (a.microPulsePeriod != b.microPulsePeriod || a.wholeSteps != b.wholeSteps
		|| a.linkQuantum != b.linkQuantum)
		return false;
	for (int32 t = 0; t < kTrackCount; t++) {
		if (!SameTrackContent(a.tracks[t], b.tracks[t]))
			return false;
	}
	return SameScenes(a, b);
}

bool SameSession(const SessionState& a, const SessionState& b)
{
	if (!SameContent(a, b) || a.activeTrack != b.activeTrack)
		return false;
	for (int32 t = 0; t < kTrackCount; t++) {
		if (!SameBits(a.tracks[t].position, b.tracks[t].position))
			return false;
	}
	return true;
}

void CaptureTracks(const Track (&tracks)[kTrackCount], SessionState* state)
{
	for (int32 t = 0; t < kTrackCount; t++)
		CaptureTrack(tracks[t], &state->tracks[t]);
}

void ApplyTrack(const TrackState& state, Track* track)
{
	track->SetDefaults();
	for (int32 i = 0; i < kStepCount; i++) {
		track->events[i] = state.events[i];
		track->pan[i] = state.pan[i];
		track->gain[i] = state.gain[i];
		track->freq[i] = state.freq[i];
		track->hits[i] = state.hits[i];
	}
	track->loop.Set(state.loopLeft, state.loopRight);
	track->speed = state.speed;
	track->position = state.position;
	track->lumpiness = state.lumpiness;
	track->freqRange = state.freqRange;
	track->glissTime = state.glissTime;
	track->trackGain = state.trackGain;
	track->muted = state.muted ? 1 : 0;
}

void CaptureScenes(Song& song, SessionState* state)
{
	song.StoreCurrentScene();
	state->scenes.clear();
	state->chain = song.chain;
	state->loopsSong = song.loopsSong;
	state->currentScene = (int16)song.currentScene;
	std::unique_ptr<Track> track(new Track());
	for (const Scene& scene : song.scenes) {
		state->scenes.emplace_back();
		SceneState& out = state->scenes.back();
		for (int32 t = 0; t < kTrackCount; t++) {
			track->SetDefaults();
			ApplyContent(scene.tracks[t], track.get());
			CaptureTrack(*track, &out.tracks[t]);
			out.tracks[t].position = 0.0f;
			out.tracks[t].sound = scene.sounds[t];
		}
	}
	if (!state->HasScenes()) {
		state->scenes.clear();
		state->currentScene = 0;
	}
}

void ApplyScenes(const SessionState& state, Song* song)
{
	std::vector<Scene> scenes(state.scenes.empty() ? 1 : state.scenes.size());
	std::unique_ptr<Track> track(new Track());
	for (size_t s = 0; s < state.scenes.size(); s++) {
		for (int32 t = 0; t < kTrackCount; t++) {
			ApplyTrack(state.scenes[s].tracks[t], track.get());
			CaptureContent(*track, &scenes[s].tracks[t]);
			scenes[s].sounds[t] = state.scenes[s].tracks[t].sound;
		}
	}
	const int32 current = state.scenes.empty() ? 0 : state.currentScene;
	CaptureScene(song->tracks, &scenes[(size_t)current]);
	song->SetScenes(std::move(scenes), current, state.chain, state.loopsSong);
}
