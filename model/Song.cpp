#include "Song.h"

#include <algorithm>
#include <chrono>
#include <memory>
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

// A scene added to the list or taken out of it, with the chain and the current index as they
// were on the other side of the change. Each Swap goes over to the other side.
class SceneListChange final : public HistoryExtra {
public:
	SceneListChange(Song& song, int32 index, bool inList, Scene scene,
		std::vector<ChainEntry> chain, int32 current)
		:
		fSong(song), fIndex(index), fInList(inList), fScene(std::move(scene)),
		fChain(std::move(chain)), fCurrent(current)
	{
	}

	void Swap() override
	{
		Song& song = fSong;
		song.sceneSwitch.Cancel();
		song.StoreCurrentScene();
		if (fInList) {
			fScene = std::move(song.scenes[(size_t)fIndex]);
			song.scenes.erase(song.scenes.begin() + fIndex);
		} else {
			song.scenes.insert(song.scenes.begin() + fIndex, std::move(fScene));
		}
		fInList = !fInList;
		std::swap(song.chain, fChain);
		const int32 current = song.currentScene;
		song.currentScene = std::clamp(fCurrent, 0, song.SceneCount() - 1);
		fCurrent = current;
		ApplyScene(song.scenes[(size_t)song.currentScene], song.tracks);
		song.Retag();
	}

	size_t Bytes() const override { return sizeof(*this) + fChain.capacity() * sizeof(ChainEntry); }

private:
	Song& fSong;
	const int32 fIndex;
	bool fInList;  // the scene is in the list now (at fIndex); else fScene holds it
	Scene fScene;
	std::vector<ChainEntry> fChain;
	int32 fCurrent;
};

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
	Retag();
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
	Retag();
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
	Retag();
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
	std::vector<ChainEntry> before = chain;
	const int32 current = currentScene;
	scenes.insert(scenes.begin() + index, std::move(copy));
	for (ChainEntry& entry : chain) {
		if (entry.scene >= index)
			entry.scene++;
	}
	currentScene = index;
	Retag();
	history.Record(std::make_unique<SceneListChange>(*this, index, true, Scene(),
		std::move(before), current));
	return index;
}

bool Song::DeleteScene(int32 index)
{
	sceneSwitch.Cancel();
	if (index < 0 || index >= SceneCount() || SceneCount() == 1)
		return false;
	StoreCurrentScene();
	std::vector<ChainEntry> before = chain;
	const int32 current = currentScene;
	Scene gone = std::move(scenes[(size_t)index]);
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
	Retag();
	history.Record(std::make_unique<SceneListChange>(*this, index, false, std::move(gone),
		std::move(before), current));
	return true;
}

bool Song::StepHistory(bool redo, HistoryResult* result)
{
	HistoryResult own;
	if (result == nullptr)
		result = &own;
	// The step's scene first, so that the edit is undone where it was made.
	const uint32 tag = redo ? history.RedoTag() : history.UndoTag();
	bool switched = false;
	if (tag != 0 && tag != scenes[currentScene].id) {
		for (int32 i = 0; i < SceneCount(); i++) {
			if (scenes[i].id == tag) {
				switched = GoToScene(i);
				break;
			}
		}
	}
	const bool stepped = redo ? history.Redo(result) : history.Undo(result);
	if (switched) {
		result->tracks = kAllTracks;
		result->kind = HistoryStep::kScenes;
	}
	return stepped || switched;
}

bool Song::Undo(HistoryResult* result)
{
	return StepHistory(false, result);
}

bool Song::Redo(HistoryResult* result)
{
	return StepHistory(true, result);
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
	Retag();
}
