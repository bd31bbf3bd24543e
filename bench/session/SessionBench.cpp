// What sessions cost in the running program (headless display, offline audio): opening one whose
// eight tracks hold the kit's eight sounds, against loading the same eight sounds one by one as
// the command line does; reading and checking the file alone; saving it. The file's size is
// printed with the figures.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include <EntryRef.h>

#include "Klapo.h"
#include "KlapoPlayer.h"
#include "SessionFile.h"
#include "Sessions.h"
#include "TestSupport.h"

namespace {

Klapo* gApp = nullptr;
std::string gFolder;
std::string gSession;
std::vector<std::string> gSounds;

// The kit the build makes beside the program (build/bin/sounds), next to the bench folder.
std::vector<std::string> KitSounds()
{
	std::filesystem::path kit = std::filesystem::canonical("/proc/self/exe").parent_path()
		.parent_path() / "bin" / "sounds";
	std::vector<std::string> sounds;
	std::error_code error;
	for (const auto& entry : std::filesystem::directory_iterator(kit, error)) {
		if (entry.path().extension() == ".wav")
			sounds.push_back(entry.path().string());
	}
	std::sort(sounds.begin(), sounds.end());
	sounds.resize(std::min<size_t>(sounds.size(), kTrackCount));
	return sounds;
}

bool SetUp()
{
	gSounds = KitSounds();
	if (gSounds.size() != (size_t)kTrackCount)
		return false;
	gApp = new Klapo();
	if (gApp->BLooper::Run() < 0 || !testsupport::RunOnLooper(gApp, [] {}) || !gApp->startupDone)
		return false;
	// A session with every track busy and holding its sound.
	std::unique_ptr<SessionState> state(new SessionState());
	for (int32 t = 0; t < kTrackCount; t++) {
		TrackState& track = state->tracks[t];
		track.sound = gSounds[t];
		for (int32 i = 0; i < kStepCount; i++) {
			track.events[i] = (float)((i * 7 + t) % 100) / 99.0f;
			track.pan[i] = (float)(i % 50) / 25.0f - 1.0f;
			track.gain[i] = (float)((i + t) % 11) / 10.0f;
			track.hits[i] = (i + t) % 4 == 0;
		}
	}
	gSession = gFolder + "/bench.klapo";
	return WriteSessionFile(gSession.c_str(), *state, nullptr) == B_OK;
}

void BM_OpenSessionWithEightSounds(benchmark::State& state)
{
	for (auto _ : state)
		testsupport::RunOnLooper(gApp, [] { gApp->sessions->Open(gSession); });
	struct stat info;
	stat(gSession.c_str(), &info);
	state.counters["file_bytes"] = (double)info.st_size;
}
BENCHMARK(BM_OpenSessionWithEightSounds)->Unit(benchmark::kMillisecond);

void BM_LoadEightSoundsOneByOne(benchmark::State& state)
{
	for (auto _ : state) {
		testsupport::RunOnLooper(gApp, [] {
			for (int32 t = 0; t < kTrackCount; t++)
				gApp->player->InitSound(entry_ref(gSounds[t].c_str()), t);
		});
	}
}
BENCHMARK(BM_LoadEightSoundsOneByOne)->Unit(benchmark::kMillisecond);

void BM_ReadAndCheckSessionFile(benchmark::State& state)
{
	std::unique_ptr<SessionState> read(new SessionState());
	for (auto _ : state)
		benchmark::DoNotOptimize(ReadSessionFile(gSession.c_str(), read.get(), nullptr));
}
BENCHMARK(BM_ReadAndCheckSessionFile)->Unit(benchmark::kMillisecond);

void BM_SaveSession(benchmark::State& state)
{
	std::string path = gFolder + "/saved.klapo";
	for (auto _ : state)
		testsupport::RunOnLooper(gApp, [&] { gApp->sessions->SaveTo(path); });
}
BENCHMARK(BM_SaveSession)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
	setenv("KLAPO_DISPLAY", "headless", 0);
	setenv("KLAPO_AUDIO", "offline", 0);
	char folder[] = "/tmp/klapo-session-bench-XXXXXX";
	if (mkdtemp(folder) == nullptr)
		return 1;
	gFolder = folder;
	setenv("XDG_CONFIG_HOME", folder, 1);
	setenv("XDG_STATE_HOME", folder, 1);

	benchmark::Initialize(&argc, argv);
	if (!SetUp()) {
		printf("could not start the program with the kit's eight sounds\n");
		return 1;
	}
	benchmark::RunSpecifiedBenchmarks();
	benchmark::Shutdown();
	std::filesystem::remove_all(gFolder);
	_exit(0);  // the program's loopers stay up; nothing of them is measured any more
}
