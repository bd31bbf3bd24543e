// Drawing and pattern costs of the track views, on the headless display: a full redraw of one
// and of all eight views, one cursor tick for eight views, FillHitList over the row, Smooth.
// Targets: all eight full redraws under 1 ms, one cursor tick for eight views under 50 us.
#include <Window.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

#include "Klapo.h"
#include "KlapoDataView.h"
#include "TestSupport.h"

namespace {

Klapo* gApp = nullptr;
BWindow* gWindow = nullptr;
KlapoDataView* gViews[kTrackCount];

// Eight views stacked as in the main window, with a few curves and hits to draw.
bool SetUpWindow()
{
	gApp = new Klapo();
	for (Track& track : gApp->song.tracks)
		track.SetDefaults();
	gWindow = new BWindow(BRect(50, 100, 802, 550), "bench", B_TITLED_WINDOW, B_NOT_RESIZABLE);
	for (int32 i = 0; i < kTrackCount; i++) {
		Track& track = gApp->song.tracks[i];
		for (int32 s = 0; s < kStepCount; s++) {
			track.events[s] = (float)((s * 7 % 100) / 100.0);
			track.pan[s] = (float)((s % 50) / 25.0 - 1);
			track.hits[s] = s % 3 == 0 ? 1 : 0;
		}
		gViews[i] = new KlapoDataView(BRect(0, 53 * i, 752, 53 * i + 52), "dataView", i, gApp->song, *gApp);
		gViews[i]->SetViewColor(0, 0, 0);
		gViews[i]->SetLowColor(0, 0, 0);
		gWindow->AddChild(gViews[i]);
		gViews[i]->SetName("empty");
	}
	return testsupport::ShowAndWait(gWindow);
}

void BM_FullRedrawOneView(benchmark::State& state)
{
	KlapoDataView* view = gViews[0];
	for (auto _ : state) {
		gWindow->Lock();
		view->Draw(view->Bounds());
		gWindow->Unlock();
	}
}
BENCHMARK(BM_FullRedrawOneView)->Unit(benchmark::kMicrosecond);

void BM_FullRedrawEightViews(benchmark::State& state)
{
	for (auto _ : state) {
		gWindow->Lock();
		for (KlapoDataView* view : gViews)
			view->Draw(view->Bounds());
		gWindow->Unlock();
	}
}
BENCHMARK(BM_FullRedrawEightViews)->Unit(benchmark::kMicrosecond);

void BM_CursorTickEightViews(benchmark::State& state)
{
	int32 step = 0;
	for (auto _ : state) {
		gWindow->Lock();
		for (KlapoDataView* view : gViews)
			view->DrawCursor((short)(101 + step));
		gWindow->Unlock();
		step = (step + 1) % kStepCount;
	}
}
BENCHMARK(BM_CursorTickEightViews)->Unit(benchmark::kMicrosecond);

void BM_FillHitList650Steps(benchmark::State& state)
{
	KlapoDataView* view = gViews[1];
	gWindow->Lock();
	view->mode = CURVE_EVENTS;
	gWindow->Unlock();
	for (auto _ : state) {
		gWindow->Lock();
		view->fillStart = 0;
		view->fillEnd = kStepCount;
		view->FillHitList();  // includes the repaint of the data area
		gWindow->Unlock();
	}
}
BENCHMARK(BM_FillHitList650Steps)->Unit(benchmark::kMicrosecond);

void BM_Smooth(benchmark::State& state)
{
	KlapoDataView* view = gViews[2];
	gWindow->Lock();
	view->mode = (int16)state.range(0);
	gWindow->Unlock();
	for (auto _ : state) {
		gWindow->Lock();
		view->Smooth();  // in events mode also regenerates the hit list
		gWindow->Unlock();
	}
}
BENCHMARK(BM_Smooth)->Arg(CURVE_PAN)->Arg(CURVE_EVENTS)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
	setenv("KLAPO_DISPLAY", "headless", 0);
	setenv("KLAPO_AUDIO", "offline", 0);
	char configDir[] = "/tmp/klapo-bench-XXXXXX";
	if (mkdtemp(configDir) != nullptr) {
		setenv("XDG_CONFIG_HOME", configDir, 1);
		setenv("XDG_STATE_HOME", configDir, 1);  // the autosave too
	}

	benchmark::Initialize(&argc, argv);
	if (!SetUpWindow()) {
		printf("could not show the bench window\n");
		return 1;
	}
	benchmark::RunSpecifiedBenchmarks();
	benchmark::Shutdown();

	testsupport::QuitWindow(gWindow);
	delete gApp;
	std::error_code ignored;
	std::filesystem::remove_all(configDir, ignored);
	return 0;
}
