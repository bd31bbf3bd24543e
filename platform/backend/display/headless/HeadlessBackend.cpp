/*
 * Stands in for a display device with a list of window ids and pointers under one mutex. Creating
 * a window adds an entry and destroying it removes the entry; activation, capture and the test
 * API's lookups all go through that list. Frames are taken at once and written out as PNG files
 * only when a dump folder is set.
 */
#include "display/headless/HeadlessBackend.h"

#include <AppDefs.h>
#include <Message.h>
#include <Window.h>

#include "display/WindowAccess.h"
#include "display/headless/PngWriter.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace display {

int32 HeadlessBackend::CreateWindow(BWindow* window, const WindowRequest&)
{
	std::lock_guard<std::mutex> guard(fLock);
	// Ids count up from 1 and are not handed out again, so -1 can stand for no active window.
	int32 id = fNextId++;
	fWindows.push_back(Entry{id, window, false});
	return id;
}

void HeadlessBackend::DestroyWindow(int32 id)
{
	std::lock_guard<std::mutex> guard(fLock);
	for (auto it = fWindows.begin(); it != fWindows.end(); ++it) {
		if (it->id == id) {
			fWindows.erase(it);
			break;
		}
	}
	if (fActiveId == id)
		fActiveId = -1;
}

void HeadlessBackend::SetVisible(int32 id, bool visible)
{
	// Showing activates nothing by itself: tests say when a window gains or loses activation.
	std::lock_guard<std::mutex> guard(fLock);
	// With the mark cleared, a later Activate of this window posts a message again instead of
	// returning early.
	if (!visible && fActiveId == id)
		fActiveId = -1;
}

void HeadlessBackend::Activate(int32 id)
{
	std::lock_guard<std::mutex> guard(fLock);
	_ActivateLocked(id);
}

// The caller holds fLock. With window 1 active, activating 2 posts false to 1 and true to 2.
// fActiveId changes after the loop, which still needs the old id to find the window that loses
// activation.
void HeadlessBackend::_ActivateLocked(int32 id)
{
	if (fActiveId == id)
		return;
	for (Entry& entry : fWindows) {
		if (entry.id == fActiveId || entry.id == id) {
			BMessage message(B_WINDOW_ACTIVATED);
			message.AddBool("active", entry.id == id);
			entry.window->PostMessage(&message, entry.window);
		}
	}
	fActiveId = id;
}

void HeadlessBackend::CaptureMouse(int32 id, bool capture)
{
	std::lock_guard<std::mutex> guard(fLock);
	for (Entry& entry : fWindows) {
		if (entry.id == id)
			entry.captured = capture;
	}
}

std::vector<BWindow*> HeadlessBackend::Windows()
{
	// The list is a snapshot: after the lock is released a window in it may be destroyed.
	std::lock_guard<std::mutex> guard(fLock);
	std::vector<BWindow*> windows;
	for (Entry& entry : fWindows)
		windows.push_back(entry.window);
	return windows;
}

bool HeadlessBackend::IsCaptured(BWindow* window)
{
	std::lock_guard<std::mutex> guard(fLock);
	for (Entry& entry : fWindows) {
		if (entry.window == window)
			return entry.captured;
	}
	return false;
}

bool HeadlessBackend::PresentFrame(int32 id, const uint32* pixels, int32 width, int32 height,
	const FrameDamage&, bool)
{
	// Read once, at the first frame presented; later changes of the variable have no effect.
	static const char* dumpFolder = getenv("KLAPO_HEADLESS_DUMP");
	if (dumpFolder == nullptr || dumpFolder[0] == '\0')
		return true;
	std::vector<uint8> rgb;
	rgb.reserve((size_t)width * height * 3);
	for (size_t i = 0; i < (size_t)width * height; i++) {
		rgb.push_back((uint8)(pixels[i] >> 16));
		rgb.push_back((uint8)(pixels[i] >> 8));
		rgb.push_back((uint8)pixels[i]);
	}
	char path[1200];
	// One atomic counter numbers the frames of all windows, so the file numbers also give the
	// order across windows.
	snprintf(path, sizeof(path), "%s/window%d-%05d.png", dumpFolder, (int)id,
		(int)fDumpedFrames.fetch_add(1));
	if (WritePngFile(path, width, height, rgb) != B_OK)
		printf("couldn't write the frame %s\n", path);
	return true;
}

HeadlessBackend* HeadlessBackend::Instance()
{
	return dynamic_cast<HeadlessBackend*>(&GetBackend());
}

}  // namespace display
