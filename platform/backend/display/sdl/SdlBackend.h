// The SDL2 display back end: one OS window per BWindow, events pumped on the main thread.
//
// The main thread owns SDL's video and event calls: BApplication::Run hands it to this back end
// (MainThread.h), which registers itself when the first window is made. Window threads only
// queue requests (create, move, resize, show, hide, title, capture, destroy) and hand over
// finished frames; the main thread carries the requests out, turns SDL events into messages for
// the window they belong to, and shows each window's latest frame (at most about 60 frames a
// second per window, at once on Sync/Flush). On X11 a shown window's frame goes to the server
// from the thread that hands it over (X11Presenter.h), and the main thread shows only what the
// server lost. The main thread never takes a window's lock.
#pragma once

#include "display/DisplayBackend.h"
#include "display/sdl/X11Presenter.h"

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class BMessage;

namespace display {

struct EventResult;

class SdlBackend : public Backend {
public:
	SdlBackend();
	~SdlBackend() override;

	const char* Name() const override { return "sdl"; }
	int32 CreateWindow(BWindow* window, const WindowRequest& request) override;
	void DestroyWindow(int32 id) override;
	void SetTitle(int32 id, const char* title) override;
	void MoveTo(int32 id, BPoint leftTop) override;
	void ResizeTo(int32 id, int32 pixelWidth, int32 pixelHeight) override;
	void SetVisible(int32 id, bool visible) override;
	void Activate(int32 id) override;
	void CaptureMouse(int32 id, bool capture) override;
	bool PresentFrame(int32 id, const uint32* pixels, int32 width, int32 height,
		const FrameDamage& damage, bool now) override;
	uint32 Modifiers() const override { return fModifiers.load(std::memory_order_relaxed); }
	bool DisplayMissing() const override { return fDisplayMissing.load(); }

	// Main thread: the event loop, until StopLoop (any thread) is called.
	void RunLoop();
	void StopLoop();

	struct Window;

private:
	void _Queue(int32 id, std::function<void(Window&)> apply);
	void _Wake();
	bool _OpenVideo();
	void _WaitForEvents(int timeoutMs);
	void _ApplyRequests();
	void _DestroyPending();
	static bool _ShowsWindows();
	void _HandleEvent(const void* event);
	void _ShowWholeFrameLocked(Window& w);
	void _PutFrameLocked(Window& w);
	bool _PresentDue();
	bool _SettlePlacement();
	void _ReportMoveLocked(Window& window, BPoint onScreen);
	Window* _ByOsId(uint32 osId);
	void _WindowDestroyedLocked(unsigned long xWindow);
	void _WindowConfiguredLocked(unsigned long xWindow);
	void _WindowLostLocked(Window& window);
	void _PostLocked(Window& window, BMessage* message);
	void _ApplyChangeLocked(Window& window, const EventResult& result);

	struct Request {
		int32 id;
		std::function<void(Window&)> apply;
	};

	std::mutex fLock;  // the table, the requests and the frames
	std::map<int32, std::shared_ptr<Window>> fWindows;
	std::deque<Request> fRequests;
	std::vector<void*> fToDestroy;  // SDL windows whose BWindow is gone
	std::mutex fWakeLock;           // held while waking the loop and while destroying windows
	int32 fNextId = 1;
	std::atomic<bool> fStop{false};
	std::atomic<bool> fLoopRunning{false};
	std::atomic<bool> fDisplayMissing{false};
	std::atomic<uint32> fModifiers{0};
	std::atomic<uint32> fWakeEvent{0};
	// The loop waits in poll() on the X connection and fWakeFd (an eventfd) once a window has
	// shown that SDL talks to X11: waking it is then one write, not an event sent through the X
	// server. Before that, or on another video driver, it waits in SDL for a pushed event.
	int fWakeFd = -1;
	std::atomic<bool> fPollsX{false};
	X11Presenter fPresenter;    // frames of windows that take puts
	int fXConnection = -1;      // main thread
	bool fVideo = false;        // main thread
	bool fRegistered = false;   // under fLock
	std::string fPendingKeyText; // main thread
	int32 fScale = 1;           // main thread: screen pixels per kit pixel (ScreenScale.h)
	BPoint _OnScreen(BPoint where) const { return BPoint(where.x * fScale, where.y * fScale); }
};

}  // namespace display
