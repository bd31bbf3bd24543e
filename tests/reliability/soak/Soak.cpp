// klapo_soak [--seconds N]: the whole program under a long, busy session. Eight tracks loaded,
// the micropulse period switching between 0 and 1 ms, and a driver thread that never stops
// drawing curves, transforming them, dragging loop points, syncing, loading and zooming, the
// way a restless user would, through the same input path as the real display. It reports the
// resident memory at the start and at the end; run it under ThreadSanitizer (scripts/soak).
//
// Ends with one line of name=value figures; exit status 0 when the program stayed healthy.
#include <AppDefs.h>
#include <Looper.h>
#include <Message.h>
#include <OS.h>
#include <Slider.h>
#include <Window.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "Klapo.h"
#include "KlapoDataView.h"
#include "KlapoMessages.h"
#include "KlapoPlayer.h"
#include "KlapoWindow.h"
#include "OptionWindow.h"
#include "SoundFixtures.h"
#include "TestSupport.h"
#include "audio/null/NullAudio.h"
#include "display/headless/HeadlessDisplay.h"

namespace {

int64 ResidentKilobytes()
{
	FILE* status = fopen("/proc/self/status", "r");
	if (status == nullptr)
		return -1;
	char line[256];
	int64 kilobytes = -1;
	while (fgets(line, sizeof(line), status) != nullptr) {
		if (strncmp(line, "VmRSS:", 6) == 0)
			kilobytes = atoll(line + 6);
	}
	fclose(status);
	return kilobytes;
}

class Driver {
public:
	Driver(Klapo* app, const std::vector<std::string>& sounds, uint32 seed)
		: fApp(app), fWindow(app->mainWindow), fSounds(sounds), fRandom(seed)
	{
	}

	// One action of a restless user; false when the program stopped answering.
	bool Act()
	{
		fActions++;
		switch (Pick(9)) {
			case 0:
			case 1:
			case 2: return Draw();
			case 3: return Transform();
			case 4: return DragLoopPoint();
			case 5: return fApp->PostMessage(MSG_SYNC) != B_BAD_VALUE;
			case 6: return Load();
			case 7: return Zoom();
			default: return ChangeOption();
		}
	}

	// The micropulse slider, moved as a user moves it: its message goes the whole way from the
	// main window through the application to the player.
	bool SetPeriodSlider(float position)
	{
		return testsupport::WithLock(fWindow, [&] {
			BSlider* slider = dynamic_cast<BSlider*>(fWindow->FindView("microPulseSlider"));
			if (slider != nullptr) {
				slider->SetPosition(position);
				slider->Invoke();
			}
		});
	}

	// Lets the windows catch up now and then, as a user's hand is slower than a queue.
	bool Settle() { return headless::WaitIdle(fWindow, 20000000) == B_OK; }

	int64 Actions() const { return fActions; }

private:
	int32 Pick(int32 n) { return (int32)(fRandom() % (uint32)n); }

	KlapoDataView* View(int32 track) { return fWindow->dataViews[track]; }

	// A point in track `track`'s data area, in its own coordinates.
	BPoint DataPoint(int32 track)
	{
		float bottom = 50;
		testsupport::WithLock(fWindow, [&] { bottom = View(track)->dataRect.bottom; });
		return BPoint((float)(102 + Pick(648)), (float)(2 + Pick((int32)bottom - 2)));
	}

	bool Draw()
	{
		int32 track = Pick(kTrackCount);
		const char* modes[] = {"e", "e", "p", "g", "f"};
		BPoint from = DataPoint(track);
		if (headless::MouseDown(View(track), from) != B_OK)
			return false;
		headless::MouseUp(View(track), from);
		headless::KeyPress(fWindow, modes[Pick(5)]);
		headless::MouseDown(View(track), from);
		for (int32 i = 0, steps = 4 + Pick(20); i < steps; i++)
			headless::MouseMove(View(track), DataPoint(track), B_PRIMARY_MOUSE_BUTTON);
		return headless::MouseUp(View(track), DataPoint(track)) == B_OK;
	}

	bool Transform()
	{
		const char* keys[] = {"\x1c", "\x1d", "\x1e", "\x1f", "s", "[", "]", "{", "}", "m"};
		const uint32 mods[] = {0, B_COMMAND_KEY | B_CONTROL_KEY,
			B_COMMAND_KEY | B_CONTROL_KEY | B_SHIFT_KEY};
		int32 track = Pick(kTrackCount);
		BPoint where = DataPoint(track);
		headless::MouseDown(View(track), where);
		headless::MouseUp(View(track), where);
		for (int32 i = 0, count = 1 + Pick(6); i < count; i++) {
			int32 key = Pick(10);
			if (headless::KeyPress(fWindow, keys[key], key < 4 ? mods[Pick(3)] : 0) != B_OK)
				return false;
		}
		return true;
	}

	bool DragLoopPoint()
	{
		int32 track = Pick(kTrackCount);
		BRect handle;
		testsupport::WithLock(fWindow, [&] {
			handle = Pick(2) == 0 ? View(track)->leftLoopHandle : View(track)->rightLoopHandle;
		});
		if (!handle.IsValid())
			return true;
		BPoint grip((handle.left + handle.right) / 2, (handle.top + handle.bottom) / 2);
		if (headless::MouseDown(View(track), grip) != B_OK)
			return false;
		for (int32 i = 0, steps = 2 + Pick(10); i < steps; i++)
			headless::MouseMove(View(track), BPoint((float)(60 + Pick(720)), grip.y),
				B_PRIMARY_MOUSE_BUTTON);
		return headless::MouseUp(View(track), grip) == B_OK;
	}

	bool Load()
	{
		int32 track = Pick(kTrackCount);
		BRect frame;
		testsupport::WithLock(fWindow, [&] { frame = View(track)->Frame(); });
		BPoint where(frame.left + 300, frame.top + 20);
		return headless::DropFiles(fWindow, where, {fSounds[Pick((int32)fSounds.size())]})
			== B_OK;
	}

	bool Zoom()
	{
		int32 track = Pick(kTrackCount);
		BPoint where = DataPoint(track);
		uint32 command = B_COMMAND_KEY | B_CONTROL_KEY;
		if (headless::MouseDown(View(track), where, B_PRIMARY_MOUSE_BUTTON, command) != B_OK)
			return false;
		return headless::MouseUp(View(track), where, command) == B_OK;
	}

	bool ChangeOption()
	{
		OptionWindow* options = fApp->optionWindow;
		const char* names[] = {"lumpinessSlider", "freqRangeSlider", "glissSlider",
			"speedSlider", "gainSlider"};
		const char* name = names[Pick(5)];
		float position = (float)Pick(101) / 100.0f;
		return testsupport::WithLock(options, [&] {
			BSlider* slider = dynamic_cast<BSlider*>(options->FindView(name));
			if (slider != nullptr) {
				slider->SetPosition(position);
				slider->Invoke();
			}
		});
	}

	Klapo* fApp;
	KlapoWindow* fWindow;
	std::vector<std::string> fSounds;
	std::mt19937 fRandom;
	int64 fActions = 0;
};

// Ends the program as a user does, with the main window's close button, then what
// BApplication::Run does once the loop has ended.
void CloseProgram(Klapo* app)
{
	thread_id loop = app->Thread();
	headless::PressCloseButton(app->mainWindow);
	status_t ignored;
	wait_for_thread(loop, &ignored);
	for (BLooper* looper : BLooper::LiveLoopers()) {
		if (looper != app && looper->Thread() >= 0 && looper->Lock())
			looper->Quit();
	}
	delete app;
}

}  // namespace

int main(int argc, char** argv)
{
	double seconds = 600;
	for (int i = 1; i < argc; i++) {
		if (strcmp(argv[i], "--seconds") == 0 && i + 1 < argc)
			seconds = atof(argv[++i]);
		else {
			fprintf(stderr, "usage: klapo_soak [--seconds N]\n");
			return 2;
		}
	}
	setenv("KLAPO_DISPLAY", "headless", 1);
	// The clock-paced device: its callback runs on a thread of its own, as a sound card's does.
	setenv("KLAPO_AUDIO", "null", 1);
	TempFolder folder;
	setenv("XDG_CONFIG_HOME", folder.Path().c_str(), 1);

	// Eight sounds of different lengths, rates and channel counts.
	std::vector<std::string> sounds;
	for (int32 i = 0; i < kTrackCount; i++) {
		std::string path = folder.Path(("sound" + std::to_string(i) + ".wav").c_str());
		int32 rate = i % 3 == 0 ? 48000 : 44100;
		write_sound(path, rate / 4 + i * 2000, 1 + i % 2, rate,
			[i](int64 f, int32) { return 0.3f * (float)sin(0.01 * (i + 1) * (double)f); });
		sounds.push_back(path);
	}

	Klapo* app = new Klapo();
	for (const std::string& sound : sounds)
		app->AddStartupFile(sound.c_str());
	app->BLooper::Run();
	app->PostMessage(B_READY_TO_RUN);
	bool started = testsupport::WaitFor([&] {
		bool done = false;
		testsupport::RunOnLooper(app, [&] { done = app->startupDone; });
		return done;
	}, 30000000);
	if (!started || headless::WaitIdle(app->mainWindow, 30000000) != B_OK) {
		printf("soak: the program did not start\n");
		return 1;
	}

	Driver driver(app, sounds, 0x50a4u);
	app->PostMessage(MSG_PLAY);
	bool healthy = testsupport::WaitFor([&] { return app->player->IsPlaying(); }, 10000000);

	const bigtime_t start = system_time();
	const bigtime_t end = start + (bigtime_t)(seconds * 1e6);
	const bigtime_t warmUp = std::min<bigtime_t>((end - start) / 10, 5000000);
	const bigtime_t periodSwitch = 2000000;
	int64 rssStart = -1;
	bigtime_t nextSwitch = start;
	bigtime_t nextReport = start + 10000000;
	bool shortPeriod = true;
	while (healthy && system_time() < end) {
		bigtime_t now = system_time();
		if (now >= nextSwitch) {
			// Slider positions 0 and 0.1: periods of 0 and 1000 microseconds.
			healthy = driver.SetPeriodSlider(shortPeriod ? 0.0f : 0.1f);
			shortPeriod = !shortPeriod;
			nextSwitch = now + periodSwitch;
		}
		if (rssStart < 0 && now >= start + warmUp)
			rssStart = ResidentKilobytes();
		if (now >= nextReport) {
			printf("soak: %.0f s, %lld actions, rss %lld kB\n", (now - start) / 1e6,
				(long long)driver.Actions(), (long long)ResidentKilobytes());
			fflush(stdout);
			nextReport = now + 10000000;
		}
		healthy = healthy && driver.Act();
		if (driver.Actions() % 16 == 0)
			healthy = healthy && driver.Settle();
	}
	healthy = healthy && driver.Settle();

	// The last second of the session is heard: the tracks still sound after all of it.
	std::vector<float> lastSecond(44100 * 2);
	null_audio_capture(lastSecond.data(), 44100);
	testsupport::WaitFor([] { return null_audio_captured_frames() >= 44100; }, 10000000);
	null_audio_capture(nullptr, 0);
	float peak = 0;
	for (float v : lastSecond)
		peak = std::max(peak, std::fabs(v));
	int64 rssEnd = ResidentKilobytes();
	bool stillPlaying = app->player != nullptr && app->player->IsPlaying();

	CloseProgram(app);

	// Memory is flat when the end is within a few megabytes of the start after warm-up (a
	// sanitizer's own bookkeeping grows a little with the run, hence the share of the start).
	const int64 growth = rssEnd - rssStart;
	const bool flat = rssStart > 0 && growth < 16 * 1024 + rssStart / 10;
	printf("soak_seconds=%.0f actions=%lld healthy=%d playing=%d rss_start_kb=%lld "
		"rss_end_kb=%lld rss_growth_kb=%lld sound_peak=%.2f\n", seconds,
		(long long)driver.Actions(), healthy ? 1 : 0, stillPlaying ? 1 : 0, (long long)rssStart, (long long)rssEnd,
		(long long)growth, peak);
	return healthy && stillPlaying && flat && peak > 0.01f ? 0 : 1;
}
