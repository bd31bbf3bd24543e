#include "Session.h"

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

#include "Klapo.h"
#include "KlapoDataView.h"
#include "KlapoMessages.h"
#include "KlapoPlayer.h"
#include "KlapoWindow.h"
#include "OptionWindow.h"
#include "SoundFixtures.h"
#include "TestSupport.h"
#include "display/headless/HeadlessDisplay.h"

namespace session {

namespace {

int64 status_field(const char* name)
{
	FILE* status = fopen("/proc/self/status", "r");
	if (status == nullptr)
		return -1;
	char line[256];
	int64 kilobytes = -1;
	const size_t length = strlen(name);
	while (fgets(line, sizeof(line), status) != nullptr) {
		if (strncmp(line, name, length) == 0)
			kilobytes = atoll(line + length);
	}
	fclose(status);
	return kilobytes;
}

}  // namespace

int64 resident_kilobytes()
{
	return status_field("VmRSS:");
}

int64 peak_resident_kilobytes()
{
	return status_field("VmHWM:");
}

void use_session_environment(const std::string& settingsFolder)
{
	setenv("KLAPO_DISPLAY", "headless", 1);
	setenv("KLAPO_AUDIO", "null", 1);
	setenv("XDG_CONFIG_HOME", settingsFolder.c_str(), 1);
	setenv("XDG_STATE_HOME", settingsFolder.c_str(), 1);  // the autosave too
}

std::vector<std::string> write_session_sounds(const std::string& folder, double seconds)
{
	std::vector<std::string> sounds;
	for (int32 i = 0; i < kTrackCount; i++) {
		std::string path = folder + "/sound" + std::to_string(i) + ".wav";
		int32 rate = seconds > 0 || i % 3 != 0 ? 44100 : 48000;
		int64 frames = seconds > 0 ? (int64)(seconds * rate) : rate / 4 + i * 2000;
		int32 channels = seconds > 0 ? 1 : 1 + i % 2;
		write_sound(path, frames, channels, rate,
			[i](int64 f, int32) { return 0.3f * (float)sin(0.01 * (i + 1) * (double)f); });
		sounds.push_back(path);
	}
	return sounds;
}

Klapo* start_program(const std::vector<std::string>& files)
{
	Klapo* app = new Klapo();
	for (const std::string& file : files)
		app->AddStartupFile(file.c_str());
	app->BLooper::Run();
	app->PostMessage(B_READY_TO_RUN);
	bool started = testsupport::WaitFor([&] {
		bool done = false;
		testsupport::RunOnLooper(app, [&] { done = app->startupDone; });
		return done;
	}, 30000000);
	if (!started || headless::WaitIdle(app->mainWindow, 30000000) != B_OK)
		return nullptr;
	return app;
}

void close_program(Klapo* app)
{
	thread_id loop = app->Thread();
	headless::PressCloseButton(app->mainWindow);
	status_t ignored;
	wait_for_thread(loop, &ignored);
	BLooper::QuitRunning(app);
	delete app;
}

Driver::Driver(Klapo* app, const std::vector<std::string>& sounds, uint32 seed)
	: fApp(app), fWindow(app->mainWindow), fSounds(sounds), fRandom(seed)
{
}

bool Driver::Act()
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

bool Driver::SetPeriodSlider(float position)
{
	return testsupport::WithLock(fWindow, [&] {
		BSlider* slider = dynamic_cast<BSlider*>(fWindow->FindView("microPulseSlider"));
		if (slider != nullptr) {
			slider->SetPosition(position);
			slider->Invoke();
		}
	});
}

bool Driver::Settle()
{
	return headless::WaitIdle(fWindow, 20000000) == B_OK;
}

int32 Driver::Pick(int32 n)
{
	return (int32)(fRandom() % (uint32)n);
}

KlapoDataView* Driver::View(int32 track)
{
	return fWindow->dataViews[track];
}

BPoint Driver::DataPoint(int32 track)
{
	float bottom = 50;
	testsupport::WithLock(fWindow, [&] { bottom = View(track)->dataRect.bottom; });
	return BPoint((float)(102 + Pick(648)), (float)(2 + Pick((int32)bottom - 2)));
}

bool Driver::Draw()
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

bool Driver::Transform()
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

bool Driver::UnmuteAll()
{
	for (int32 track = 0; track < kTrackCount; track++) {
		if (fApp->song.tracks[track].muted == 0)
			continue;
		BPoint where = DataPoint(track);
		if (headless::MouseDown(View(track), where) != B_OK
			|| headless::MouseUp(View(track), where) != B_OK
			|| headless::KeyPress(fWindow, "m") != B_OK)
			return false;
		if (!testsupport::WaitFor([&] { return fApp->song.tracks[track].muted == 0; }, 20000000))
			return false;
	}
	return Settle();
}

bool Driver::DragLoopPoint()
{
	int32 track = Pick(kTrackCount);
	BRect handle;
	bool left = Pick(2) == 0;
	testsupport::WithLock(fWindow, [&] {
		handle = left ? View(track)->leftLoopHandle : View(track)->rightLoopHandle;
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

bool Driver::Load()
{
	int32 track = Pick(kTrackCount);
	BRect frame;
	testsupport::WithLock(fWindow, [&] { frame = View(track)->Frame(); });
	BPoint where(frame.left + 300, frame.top + 20);
	return headless::DropFiles(fWindow, where, {fSounds[Pick((int32)fSounds.size())]}) == B_OK;
}

bool Driver::Zoom()
{
	int32 track = Pick(kTrackCount);
	BPoint where = DataPoint(track);
	bool wasZoomed = false;
	auto zoomed = [&] {
		bool now = false;
		testsupport::WithLock(fWindow, [&] { now = fWindow->IsZoomed((int16)track); });
		return now;
	};
	wasZoomed = zoomed();
	uint32 command = B_COMMAND_KEY | B_CONTROL_KEY;
	if (headless::MouseDown(View(track), where, B_PRIMARY_MOUSE_BUTTON, command) != B_OK)
		return false;
	if (headless::MouseUp(View(track), where, command) != B_OK)
		return false;
	// A zoom moves the rows below it. Presses aimed at a view are placed in window coordinates
	// when they are posted, so the next action waits for the new layout; otherwise a press
	// meant for the last track can land on the play button. The press posts the zoom to the
	// window while it is handled, possibly behind an idle marker posted right after it: wait
	// for the zoom itself.
	return testsupport::WaitFor([&] { return zoomed() != wasZoomed; }, 20000000) && Settle();
}

bool Driver::ChangeOption()
{
	OptionWindow* options = fApp->optionWindow;
	const char* names[] = {"lumpinessSlider", "freqRangeSlider", "glissSlider", "speedSlider",
		"gainSlider"};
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

}  // namespace session
