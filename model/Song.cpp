#include "Song.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

namespace {

uint32 ClockSeed()
{
	const auto now = std::chrono::system_clock::now().time_since_epoch();
	return (uint32)(std::chrono::duration_cast<std::chrono::microseconds>(now).count()
		& 0xffffffff);
}

}  // namespace

Song::Song() : Song(ClockSeed())
{
}

Song::Song(uint32 seed) : fOwnDraws(seed)
{
	for (Track& track : tracks)
		track.SetDefaults();
	scenes.resize(1);
	DefaultScene(&scenes[0]);
	scenes[0].id = NewSceneId();
}

bool Song::CollectSwitch()
{
	Scene outgoing;
	int32 from;
	int32 to;
	if (!sceneSwitch.Collect(&outgoing, &from, &to))
		return false;
	if (from >= 0 && from < SceneCount()) {
		for (int32 t = 0; t < kTrackCount; t++)
			scenes[from].tracks[t] = outgoing.tracks[t];
	}
	if (to >= 0 && to < SceneCount())
		currentScene = to;
	return true;
}

void Song::StoreCurrentScene()
{
	// A take while the tracks are read would mix two scenes: the outgoing content it kept
	// replaces what was read, and the scene it brought in is read again.
	for (;;) {
		CollectSwitch();
		CaptureScene(tracks, &scenes[currentScene]);
		if (sceneSwitch.Settled())
			return;
		while (!sceneSwitch.Settled() && !CollectSwitch())
			std::this_thread::yield();
	}
}

bool Song::GoToScene(int32 index)
{
	sceneSwitch.Cancel();
	if (index < 0 || index >= SceneCount())
		return false;
	StoreCurrentScene();
	currentScene = index;
	ApplyScene(scenes[index], tracks);
	return true;
}

int32 Song::NewScene()
{
	sceneSwitch.Cancel();
	if (SceneCount() >= kMaxScenes)
		return -1;
	StoreCurrentScene();
	Scene copy = scenes[currentScene];
	copy.id = NewSceneId();
	const int32 index = currentScene + 1;
	scenes.insert(scenes.begin() + index, std::move(copy));
	for (ChainEntry& entry : chain) {
		if (entry.scene >= index)
			entry.scene++;
	}
	currentScene = index;
	return index;
}

bool Song::DeleteScene(int32 index)
{
	sceneSwitch.Cancel();
	if (index < 0 || index >= SceneCount() || SceneCount() == 1)
		return false;
	StoreCurrentScene();
	scenes.erase(scenes.begin() + index);
	std::erase_if(chain, [index](const ChainEntry& entry) { return entry.scene == index; });
	for (ChainEntry& entry : chain) {
		if (entry.scene > index)
			entry.scene--;
	}
	if (index < currentScene)
		currentScene--;
	else if (index == currentScene) {
		currentScene = std::min(index, SceneCount() - 1);
		ApplyScene(scenes[currentScene], tracks);
	}
	return true;
}

void Song::SetScenes(std::vector<Scene> newScenes, int32 current, std::vector<ChainEntry> newChain,
	bool loops)
{
	sceneSwitch.Cancel();
	CollectSwitch();
	scenes = std::move(newScenes);
	for (Scene& scene : scenes)
		scene.id = NewSceneId();
	currentScene = current;
	chain = std::move(newChain);
	loopsSong = loops;
}
