// The SDL2 display back end: one OS window per BWindow, events pumped on the main thread.
//
// The main thread owns SDL's video and event calls: BApplication::Run hands it to this back end
// (MainThread.h) when the first window is made. Window threads only queue requests (create,
// move, resize, show, hide, title, capture, destroy) and hand over finished frames; the main
// thread carries them out, turns SDL events into messages for the window they belong to, and
// presents each window's latest frame at most about 60 times a second (at once on Sync/Flush).
#pragma once

#include "display/DisplayBackend.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class BMessage;

namespace display {

class SdlBackend : public Backend {
public:
	SdlBackend();
	~SdlBackend() override;

	const char* Name() const override { return "sdl"; }
	int32 CreateWindow(BWindow* window, const WindowSpec& spec) override;
	void DestroyWindow(int32 id) override;
	void SetTitle(int32 id, const char* title) override;
	void MoveTo(int32 id, BPoint leftTop) override;
	void ResizeTo(int32 id, int32 pixelWidth, int32 pixelHeight) override;
	void SetVisible(int32 id, bool visible) override;
	void Activate(int32 id) override;
	void CaptureMouse(int32 id, bool capture) override;
	bool PresentFrame(int32 id, const uint32* pixels, int32 width, int32 height, bool now) override;
	uint32 Modifiers() const override { return fModifiers.load(std::memory_order_relaxed); }

	// Main thread: the event loop (MainThread.h run/stop).
	void RunLoop();
	void StopLoop();

private:
	struct Window;
	struct Request {
		int32 id;
		std::function<void(Window&)> apply;
	};

	void _Queue(int32 id, std::function<void(Window&)> apply);
	void _Wake();
	void _ApplyRequests();
	void _HandleEvent(const void* event);
	void _PresentDue(int64 now);
	Window* _ByOsId(uint32 osId);
	void _PostToWindow(Window& window, BMessage* message);

	std::mutex fLock;                       // guards the table, requests and frames
	std::map<int32, std::shared_ptr<Window>> fWindows;
	std::deque<Request> fRequests;
	int32 fNextId = 1;
	std::atomic<bool> fStop{false};
	std::atomic<bool> fRunning{false};
	std::atomic<uint32> fModifiers{0};
	uint32 fWakeEvent = 0;
	bool fVideoReady = false;
};

}  // namespace display
