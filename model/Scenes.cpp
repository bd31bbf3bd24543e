#include "Scenes.h"

#include <cstring>

void DefaultScene(Scene* scene)
{
	Track track;
	track.SetDefaults();
	for (TrackContent& content : scene->tracks)
		CaptureContent(track, &content);
	for (std::string& sound : scene->sounds)
		sound.clear();
}

void CaptureScene(const Track (&tracks)[kTrackCount], Scene* scene)
{
	for (int32 t = 0; t < kTrackCount; t++)
		CaptureContent(tracks[t], &scene->tracks[t]);
}

void ApplyScene(const Scene& scene, Track (&tracks)[kTrackCount])
{
	for (int32 t = 0; t < kTrackCount; t++) {
		Track& track = tracks[t];
		ApplyContent(scene.tracks[t], &track);
		track.position = (float)track.loop.Left();
		track.lastStep = -1;
	}
}

bool SameScene(const Scene& a, const Scene& b)
{
	for (int32 t = 0; t < kTrackCount; t++) {
		if (memcmp(&a.tracks[t], &b.tracks[t], sizeof(TrackContent)) != 0
			|| a.sounds[t] != b.sounds[t])
			return false;
	}
	return true;
}
