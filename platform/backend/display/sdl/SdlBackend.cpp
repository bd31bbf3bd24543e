#include "display/sdl/SdlBackend.h"
#include "display/sdl/SdlEvents.h"
#include "display/sdl/ScreenScale.h"
#include "display/sdl/X11Errors.h"
#include "display/sdl/X11Windows.h"
#include "sdl/SdlSubsystems.h"

#include <AppDefs.h>
#include <Application.h>
#include <MainThread.h>
#include <Message.h>
#include <OS.h>
#include <Window.h>

#include "display/DisplayMessages.h"
#include "display/WindowAccess.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace display {

namespace {

constexpr bigtime_t kFrameInterval = 16000;  // about 60 frames a second
// How long the loop sleeps with nothing to do. Waiting in SDL it looks round every 100 ms;
// polling the X connection, every event and wake-up ends the wait at once, and only SDL's own
// delayed reports need a pump: focus changes it holds back for 200 ms.
constexpr int kIdleWaitSdlMs = 100;
constexpr int kIdleWaitPollMs = 250;

void RunTrampoline(void* context)
{
	static_cast<SdlBackend*>(context)->RunLoop();
}

void StopTrampoline(void* context)
{
	static_cast<SdlBackend*>(context)->StopLoop();
}

}  // namespace

struct SdlBackend::Window {
	int32 id = 0;
	BWindow* window = nullptr;  // null once the BWindow is gone
	SDL_Window* sdl = nullptr;  // main thread
	uint32 osId = 0;            // main thread
	BRect frame;                // requested content area, screen coordinates
	// Under fLock: the size last asked for (kit pixels), taken by an OS window made later. A
	// window's constructor sizes it before its first request is carried out; made at that size,
	// it needs no SDL_SetWindowSize, which waits for the window manager.
	int32 latestWidth = 0;
	int32 latestHeight = 0;
	int32 madeWidth = 0;        // main thread: latestWidth when the OS window was made
	int32 madeHeight = 0;
	std::string title;
	window_type type = B_TITLED_WINDOW;
	uint32 flags = 0;
	bool visible = false;       // main thread
	// Frames, under fLock.
	std::vector<uint32> pixels;
	int32 width = 0;
	int32 height = 0;
	bool frameNew = false;
	FrameDamage damage;          // of `pixels`, not yet on screen
	SDL_Surface* shown = nullptr;  // main thread: the surface the damage is drawn into
	bool presentPending = false;
	bigtime_t lastCopy = 0;
	std::vector<std::string> drops;  // main thread, paths of a drop in progress
	// Placing (main thread): the window manager may put the content area off the position asked
	// for (decorations not yet known to SDL, gravity). Requests never wait for its answer
	// (x11_move_window). Once a request has settled (answered, then no move for a while), the
	// position SDL reports is compared with the wanted one and the next request corrected by the
	// error, a few times at most. Checked by polling: SDL sends no move event for a position it
	// already expects. A hidden window is not placed: it keeps its frame, and is placed on it
	// when shown again.
	BPoint wanted;
	BPoint lastSet;
	int32 placeAttempts = 0;
	bigtime_t placedAt = 0;     // the last request, or the last move the window manager made
	bool placeAnswered = false; // a ConfigureNotify came after the last request
	bigtime_t placeStarted = 0;
	bool mapped = false;        // SDL has shown it (the window manager has mapped it)
	unsigned long xWindow = 0;  // main thread: the X window under it, when SDL talks to X11
	bool takesPuts = false;     // main thread: its frames can go out through fPresenter
	// Under fLock: shown and taking puts, so a frame goes out from the thread that hands it
	// over, without waking the main thread.
	bool putsShown = false;
};

namespace {

constexpr int32 kPlaceAttempts = 4;
constexpr bigtime_t kPlaceSettle = 60000;  // quiet time after the window manager's last move
// How long a request waits for the window manager's answer (a ConfigureNotify, which it sends
// whether it moves the window or not) before the position is checked anyway.
constexpr bigtime_t kPlaceAnswer = 100000;
constexpr bigtime_t kPlaceGiveUp = 2000000;

void Place(SdlBackend::Window& w, BPoint where)
{
	w.wanted = where;
	w.lastSet = where;
	w.placeAttempts = kPlaceAttempts;
	w.placeStarted = system_time();
	w.placeAnswered = false;
	x11_move_window(w.sdl, (int)where.x, (int)where.y);
	w.placedAt = system_time();
}

}  // namespace

SdlBackend::SdlBackend() : fWakeFd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

SdlBackend::~SdlBackend()
{
	if (fWakeFd >= 0)
		close(fWakeFd);
}

int32 SdlBackend::CreateWindow(BWindow* window, const WindowRequest& request)
{
	bool registerLoop = false;
	int32 id;
	{
		std::lock_guard<std::mutex> guard(fLock);
		id = fNextId++;
		auto entry = std::make_shared<Window>();
		entry->id = id;
		entry->window = window;
		entry->frame = request.frame;
		entry->latestWidth = std::max(1, (int)(request.frame.Width() + 1.5f));
		entry->latestHeight = std::max(1, (int)(request.frame.Height() + 1.5f));
		entry->title = request.title != nullptr ? request.title : "";
		entry->type = request.type;
		entry->flags = request.flags;
		fWindows[id] = entry;
		registerLoop = !fRegistered;
		fRegistered = true;
	}
	if (registerLoop)
		set_main_thread_loop(MainThreadLoop{RunTrampoline, StopTrampoline, this});
	_Wake();
	return id;
}

void SdlBackend::DestroyWindow(int32 id)
{
	{
		std::lock_guard<std::mutex> guard(fLock);
		auto it = fWindows.find(id);
		if (it == fWindows.end())
			return;
		it->second->window = nullptr;
		std::shared_ptr<Window> entry = it->second;
		fWindows.erase(it);
		// The SDL window goes on the main thread.
		fRequests.push_back(Request{-1, [this, entry](Window&) {
			if (entry->sdl != nullptr)
				fToDestroy.push_back(entry->sdl);
			entry->sdl = nullptr;
		}});
	}
	_Wake();
}

void SdlBackend::_Queue(int32 id, std::function<void(Window&)> apply)
{
	{
		std::lock_guard<std::mutex> guard(fLock);
		fRequests.push_back(Request{id, std::move(apply)});
	}
	_Wake();
}

void SdlBackend::_Wake()
{
	// The write comes first: a loop that has just turned to polling still sees it.
	if (fWakeFd >= 0) {
		const uint64_t one = 1;
		ssize_t written = write(fWakeFd, &one, sizeof one);
		(void)written;  // only fails when the count is already huge: the loop wakes anyway
	}
	if (fPollsX.load())
		return;
	// Pushing wakes the main thread waiting in SDL with an X event sent to one of its windows;
	// that window must not be destroyed meanwhile (see _DestroyPending).
	std::lock_guard<std::mutex> guard(fWakeLock);
	uint32 type = fWakeEvent.load();
	if (type == 0 || !fLoopRunning.load())
		return;
	SDL_Event event;
	SDL_zero(event);
	event.type = type;
	SDL_PushEvent(&event);
}

// Main thread: destroys the SDL windows whose BWindow is gone. Never while another thread is
// waking the loop: SDL may be sending its wake-up event to one of them, and an X request to a
// destroyed window ends the process.
void SdlBackend::_DestroyPending()
{
	AssertMainThread();
	std::lock_guard<std::mutex> guard(fWakeLock);
	if (!fToDestroy.empty())
		fPresenter.Drain();
	for (void* sdl : fToDestroy) {
		x11_unblock_hide(static_cast<SDL_Window*>(sdl));
		SDL_DestroyWindow(static_cast<SDL_Window*>(sdl));
	}
	fToDestroy.clear();
}

void SdlBackend::SetTitle(int32 id, const char* title)
{
	std::string text = title != nullptr ? title : "";
	_Queue(id, [text](Window& w) {
		w.title = text;
		if (w.sdl != nullptr)
			SDL_SetWindowTitle(w.sdl, text.c_str());
	});
}

void SdlBackend::MoveTo(int32 id, BPoint leftTop)
{
	_Queue(id, [this, leftTop](Window& w) {
		w.frame.OffsetTo(leftTop);
		if (w.sdl != nullptr && w.visible)
			Place(w, _OnScreen(leftTop));
	});
}

void SdlBackend::ResizeTo(int32 id, int32 pixelWidth, int32 pixelHeight)
{
	{
		std::lock_guard<std::mutex> guard(fLock);
		auto it = fWindows.find(id);
		if (it != fWindows.end()) {
			it->second->latestWidth = std::max(1, pixelWidth);
			it->second->latestHeight = std::max(1, pixelHeight);
		}
	}
	_Queue(id, [this, pixelWidth, pixelHeight](Window& w) {
		w.frame.right = w.frame.left + pixelWidth - 1;
		w.frame.bottom = w.frame.top + pixelHeight - 1;
		if (w.sdl == nullptr)
			return;
		const int width = std::max(1, pixelWidth) * fScale;
		const int height = std::max(1, pixelHeight) * fScale;
		int shownWidth = 0, shownHeight = 0;
		SDL_GetWindowSize(w.sdl, &shownWidth, &shownHeight);
		if (shownWidth != width || shownHeight != height)  // else made at this size already
			SDL_SetWindowSize(w.sdl, width, height);
	});
}

void SdlBackend::SetVisible(int32 id, bool visible)
{
	_Queue(id, [this, visible](Window& w) {
		w.visible = visible;
		if (w.sdl == nullptr)
			return;
		{
			std::lock_guard<std::mutex> guard(fLock);
			w.putsShown = false;  // again once shown
		}
		if (visible) {
			w.mapped = false;
			if (!x11_window_exists(w.sdl)) {
				// Destroyed by another client before its DestroyNotify was seen.
				std::lock_guard<std::mutex> guard(fLock);
				_WindowLostLocked(w);
				return;
			}
			SDL_ShowWindow(w.sdl);
			// Placed again once mapped, when the decorations are known, so the content area
			// lands exactly on the frame.
			Place(w, _OnScreen(w.frame.LeftTop()));
		} else {
			// Letting the window go, the window manager puts the bare window where its
			// decorations were: no position is taken from a hidden window.
			w.placeAttempts = 0;
			w.mapped = false;
			x11_unblock_hide(w.sdl);
			SDL_HideWindow(w.sdl);
		}
	});
}

void SdlBackend::Activate(int32 id)
{
	_Queue(id, [](Window& w) {
		if (w.sdl != nullptr && w.visible)
			SDL_RaiseWindow(w.sdl);
	});
}

void SdlBackend::CaptureMouse(int32 id, bool capture)
{
	_Queue(id, [capture](Window&) { SDL_CaptureMouse(capture ? SDL_TRUE : SDL_FALSE); });
}

bool SdlBackend::PresentFrame(int32 id, const uint32* pixels, int32 width, int32 height,
	const FrameDamage& damage, bool now)
{
	bool taken = true;
	{
		std::lock_guard<std::mutex> guard(fLock);
		auto it = fWindows.find(id);
		if (it == fWindows.end())
			return true;
		Window& w = *it->second;
		bigtime_t time = system_time();
		if (!now && time - w.lastCopy < kFrameInterval) {
			w.presentPending = true;
			taken = false;
		} else {
			// Only what changed is copied, unless the frame is new or of another size.
			if (w.width != width || w.height != height
				|| w.pixels.size() != (size_t)width * height) {
				w.pixels.assign(pixels, pixels + (size_t)width * height);
				w.width = width;
				w.height = height;
				w.damage.AddAll(width, height);
			} else {
				FrameDamage changed = damage;
				changed.ClipTo(width, height);
				for (int32 i = 0; i < changed.Count(); i++) {
					const DamageRect& r = changed[i];
					for (int32 y = r.top; y <= r.bottom; y++) {
						const size_t at = (size_t)y * width + r.left;
						std::copy(pixels + at, pixels + at + (r.right - r.left + 1),
							w.pixels.begin() + at);
					}
				}
				w.damage.Add(changed);
			}
			w.frameNew = true;
			w.presentPending = false;
			w.lastCopy = time;
			if (w.putsShown) {
				_PutFrameLocked(w);
				return true;
			}
		}
	}
	// A deferred frame wakes the loop too: from its long idle wait it would ask for the frame
	// only at its next event.
	_Wake();
	return taken;
}

void SdlBackend::StopLoop()
{
	fStop.store(true);
	_Wake();
}

// #pragma mark - main thread

// Whether the video driver SDL chose puts windows on a screen.
bool SdlBackend::_ShowsWindows()
{
	const char* driver = SDL_GetCurrentVideoDriver();
	return driver != nullptr && strcmp(driver, "offscreen") != 0 && strcmp(driver, "dummy") != 0;
}

// SDL video with the hints it reads, under the lock the audio device starts SDL audio under.
bool SdlBackend::_OpenVideo()
{
	std::lock_guard<std::mutex> guard(sdl_subsystem_lock());
	SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
	SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
	// Window surfaces straight from the X server: a renderer behind them would make SDL replace
	// each X window once it is on screen, and the window manager would place the new one again.
	SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
	install_x11_error_handlers();
	if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
		return false;
	if (getenv("SDL_VIDEODRIVER") == nullptr && !_ShowsWindows()) {
		// SDL falls back to a driver that draws nowhere when there is no display; a player
		// would wait for windows that never appear.
		SDL_QuitSubSystem(SDL_INIT_VIDEO);
		SDL_SetError("no X11 or Wayland display (is DISPLAY set?)");
		return false;
	}
	fVideo = true;
	fScale = ChooseScreenScale();
	fWakeEvent.store(SDL_RegisterEvents(1));
	SDL_EventState(SDL_DROPFILE, SDL_ENABLE);
	// The raw X events, for one SDL does not report: a window destroyed by another client.
	SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
	SDL_StartTextInput();
	return true;
}

void SdlBackend::RunLoop()
{
	AssertMainThread();
	if (!_OpenVideo()) {
		// Without a display there is nothing to play with: say so and quit the usual way.
		printf("couldn't open the display: %s\n", SDL_GetError());
		fflush(stdout);
		fDisplayMissing.store(true);
		if (be_app != nullptr)
			be_app->PostMessage(B_QUIT_REQUESTED);
	}
	fLoopRunning.store(true);
	while (!fStop.load()) {
		_ApplyRequests();
		bool waiting = _PresentDue();
		waiting = _SettlePlacement() || waiting;
		if (!fVideo) {
			snooze(20000);
			continue;
		}
		_WaitForEvents(waiting ? 5 : fXConnection >= 0 ? kIdleWaitPollMs : kIdleWaitSdlMs);
	}
	fLoopRunning.store(false);
	fPollsX.store(false);
	fXConnection = -1;
	_ApplyRequests();
	std::lock_guard<std::mutex> guard(fLock);
	for (auto& [id, entry] : fWindows) {
		if (entry->sdl != nullptr)
			fToDestroy.push_back(entry->sdl);
		entry->sdl = nullptr;
		entry->putsShown = false;
	}
	_DestroyPending();
	fPresenter.Close();
	if (fVideo) {
		std::lock_guard<std::mutex> sdlGuard(sdl_subsystem_lock());
		SDL_QuitSubSystem(SDL_INIT_VIDEO);
	}
	fVideo = false;
}

// Handles the events there are, or waits up to timeoutMs for one or for a wake-up.
void SdlBackend::_WaitForEvents(int timeoutMs)
{
	AssertMainThread();
	SDL_Event event;
	if (fXConnection < 0) {
		if (SDL_WaitEventTimeout(&event, timeoutMs)) {
			_HandleEvent(&event);
			while (SDL_PollEvent(&event))
				_HandleEvent(&event);
		}
		return;
	}
	// Polling pumps everything Xlib has read, so what poll() waits for is still in the socket.
	bool handled = false;
	while (SDL_PollEvent(&event)) {
		_HandleEvent(&event);
		handled = true;
	}
	if (handled)
		return;
	pollfd fds[2] = {{fXConnection, POLLIN, 0}, {fWakeFd, POLLIN, 0}};
	poll(fds, fWakeFd >= 0 ? 2 : 1, timeoutMs);
	uint64_t count;
	if (fWakeFd >= 0 && read(fWakeFd, &count, sizeof count) < 0)
		count = 0;  // nothing was written
}

void SdlBackend::_ApplyRequests()
{
	AssertMainThread();
	std::deque<Request> requests;
	std::vector<std::shared_ptr<Window>> fresh;
	{
		std::lock_guard<std::mutex> guard(fLock);
		requests.swap(fRequests);
		for (auto& [id, entry] : fWindows) {
			if (entry->sdl == nullptr && entry->osId == 0) {
				entry->madeWidth = entry->latestWidth;
				entry->madeHeight = entry->latestHeight;
				fresh.push_back(entry);
			}
		}
	}
	for (auto& entry : fresh) {
		entry->osId = (uint32)-1;  // tried
		if (!fVideo)
			continue;
		uint32 flags = SDL_WINDOW_HIDDEN;
		if (entry->type == B_BORDERED_WINDOW)
			flags |= SDL_WINDOW_BORDERLESS;
		if (entry->type == B_FLOATING_WINDOW || entry->type == B_MODAL_WINDOW)
			flags |= SDL_WINDOW_UTILITY;
		entry->sdl = SDL_CreateWindow(entry->title.c_str(), (int)entry->frame.left * fScale,
			(int)entry->frame.top * fScale, entry->madeWidth * fScale, entry->madeHeight * fScale,
			flags);
		if (entry->sdl == nullptr) {
			printf("couldn't create a window: %s\n", SDL_GetError());
			continue;
		}
		entry->osId = SDL_GetWindowID(entry->sdl);
		entry->xWindow = 0;
		entry->takesPuts = false;
		SDL_SysWMinfo info;
		SDL_VERSION(&info.version);
		if (SDL_GetWindowWMInfo(entry->sdl, &info) && info.subsystem == SDL_SYSWM_X11) {
			entry->xWindow = (unsigned long)info.info.x11.window;
			if (fXConnection < 0 && fWakeFd >= 0) {
				fXConnection = ConnectionNumber(info.info.x11.display);
				fPollsX.store(true);
			}
			// Puts carry the kits' pixels as they are, one to one.
			entry->takesPuts = fScale == 1
				&& fPresenter.Takes(info.info.x11.display, entry->xWindow);
		}
	}
	for (Request& request : requests) {
		if (request.id < 0) {
			Window none;
			request.apply(none);
			continue;
		}
		std::shared_ptr<Window> entry;
		{
			std::lock_guard<std::mutex> guard(fLock);
			auto it = fWindows.find(request.id);
			if (it != fWindows.end())
				entry = it->second;
		}
		if (entry != nullptr)
			request.apply(*entry);
	}
	_DestroyPending();
}

// Under fLock. The window's whole frame goes on screen again (the server lost it, or it is
// newly shown).
void SdlBackend::_ShowWholeFrameLocked(Window& w)
{
	w.frameNew = !w.pixels.empty();
	w.damage.AddAll(w.width, w.height);
}

// Under fLock, any thread: what changed of the window's frame goes to the server.
void SdlBackend::_PutFrameLocked(Window& w)
{
	fPresenter.Put(w.xWindow, w.pixels.data(), w.width, w.height, w.damage);
	w.damage.Clear();
	w.frameNew = false;
}

// Shows new frames; asks windows whose deferred frame is due to hand it over. Returns whether a
// deferred frame is still waiting (the loop then wakes up soon).
bool SdlBackend::_PresentDue()
{
	AssertMainThread();
	bool waiting = false;
	std::lock_guard<std::mutex> guard(fLock);
	bigtime_t now = system_time();
	for (auto& [id, entry] : fWindows) {
		Window& w = *entry;
		if (w.presentPending) {
			if (now - w.lastCopy >= kFrameInterval && w.window != nullptr) {
				BMessage present(kMsgPresent);
				w.window->PostMessageReplacing(&present, w.window);
				w.presentPending = false;
			} else {
				waiting = true;
			}
		}
		if (!w.frameNew || w.sdl == nullptr || !w.visible)
			continue;
		if (w.takesPuts) {
			// Until it is shown the frame waits: the server would drop it.
			if (w.putsShown)
				_PutFrameLocked(w);
			continue;
		}
		SDL_Surface* surface = SDL_GetWindowSurface(w.sdl);
		if (surface == nullptr)
			continue;
		// A new surface (shown, resized) holds nothing of the frame yet.
		if (surface != w.shown) {
			w.damage.AddAll(w.width, w.height);
			w.shown = surface;
		}
		SDL_Rect rects[FrameDamage::kMaxRects];
		int32 count = 0;
		for (int32 i = 0; i < w.damage.Count(); i++) {
			const DamageRect& r = w.damage[i];
			CopyScaledRect(w.pixels.data(), w.width, w.height, w.width * 4, fScale, r, surface);
			SDL_Rect on = {r.left * fScale, r.top * fScale, (r.right - r.left + 1) * fScale,
				(r.bottom - r.top + 1) * fScale};
			SDL_Rect clipped;
			SDL_Rect all = {0, 0, surface->w, surface->h};
			if (SDL_IntersectRect(&on, &all, &clipped))
				rects[count++] = clipped;
		}
		w.damage.Clear();
		w.frameNew = false;
		if (count > 0)
			SDL_UpdateWindowSurfaceRects(w.sdl, rects, count);
	}
	return waiting;
}

// Checks windows whose placement has settled; returns whether one is still being placed.
bool SdlBackend::_SettlePlacement()
{
	AssertMainThread();
	std::vector<std::shared_ptr<Window>> placing;
	{
		std::lock_guard<std::mutex> guard(fLock);
		for (auto& [id, entry] : fWindows) {
			if (entry->placeAttempts > 0 && entry->sdl != nullptr)
				placing.push_back(entry);
		}
	}
	bigtime_t now = system_time();
	bool busy = false;
	for (auto& entry : placing) {
		Window& w = *entry;
		bool gaveUp = now - w.placeStarted > kPlaceGiveUp;
		const bool waiting = now - w.placedAt < (w.placeAnswered ? kPlaceSettle : kPlaceAnswer);
		if (!gaveUp && (!w.mapped || waiting)) {
			busy = true;
			continue;
		}
		int x = 0, y = 0;
		SDL_GetWindowPosition(w.sdl, &x, &y);
		BPoint where((float)x, (float)y);
		if (!gaveUp && where != w.wanted && --w.placeAttempts > 0) {
			// Once SDL knows the decorations (the window manager's frame extents) it offsets
			// a request by them itself: ask for the wanted position again. Before that, or
			// without decorations, correct the request by the error seen.
			int top = 0, left = 0;
			bool bordersKnown = SDL_GetWindowBordersSize(w.sdl, &top, &left, nullptr, nullptr) == 0
				&& (top != 0 || left != 0);
			w.lastSet = bordersKnown ? w.wanted : w.lastSet + (w.wanted - where);
			w.placeAnswered = false;
			x11_move_window(w.sdl, (int)w.lastSet.x, (int)w.lastSet.y);
			w.placedAt = system_time();
			busy = true;
			continue;
		}
		w.placeAttempts = 0;
		std::lock_guard<std::mutex> guard(fLock);
		_ReportMoveLocked(w, where);
	}
	return busy;
}

// Main thread, fLock held: the window's content area now stands at `onScreen` (screen pixels).
void SdlBackend::_ReportMoveLocked(Window& w, BPoint onScreen)
{
	const BPoint where((float)Unscale((int32)onScreen.x, fScale),
		(float)Unscale((int32)onScreen.y, fScale));
	w.frame.OffsetTo(where);
	if (w.window == nullptr)
		return;
	BMessage message = WindowMovedMessage(where);
	w.window->PostMessage(&message, w.window);
}

// Main thread, fLock held: a ConfigureNotify for one of our X windows. While it is being
// placed, this is the window manager's answer to the request.
void SdlBackend::_WindowConfiguredLocked(unsigned long xWindow)
{
	for (auto& [id, entry] : fWindows) {
		if (entry->sdl != nullptr && entry->xWindow == xWindow && entry->placeAttempts > 0) {
			entry->placeAnswered = true;
			entry->placedAt = system_time();
			return;
		}
	}
}

// Main thread, fLock held: a DestroyNotify for one of our X windows.
void SdlBackend::_WindowDestroyedLocked(unsigned long xWindow)
{
	for (auto& [id, entry] : fWindows) {
		if (entry->sdl != nullptr && entry->xWindow == xWindow) {
			_WindowLostLocked(*entry);
			return;
		}
	}
}

// Main thread, fLock held. Another client destroyed the window's X window (xdotool windowclose,
// say). Nothing more is asked of it but letting its SDL window go (whose requests only earn
// ignored errors). The BWindow is told as if its close button had been pressed, and gets a new
// OS window should it be shown again.
void SdlBackend::_WindowLostLocked(Window& w)
{
	if (w.sdl == nullptr)
		return;
	fToDestroy.push_back(w.sdl);
	w.sdl = nullptr;
	w.osId = 0;  // made again, hidden, by the next _ApplyRequests
	w.xWindow = 0;
	w.visible = false;
	w.mapped = false;
	w.putsShown = false;
	w.placeAttempts = 0;
	if (w.window != nullptr) {
		BMessage message(B_QUIT_REQUESTED);
		w.window->PostMessage(&message, w.window);
	}
}

SdlBackend::Window* SdlBackend::_ByOsId(uint32 osId)
{
	for (auto& [id, entry] : fWindows) {
		if (entry->osId == osId && entry->window != nullptr)
			return entry.get();
	}
	return nullptr;
}

void SdlBackend::_PostLocked(Window& window, BMessage* message)
{
	if (window.window != nullptr)
		WindowAccess::PostInput(window.window, message);
}

// Main thread: turns the event into messages (SdlEvents.h), posts them and keeps the event
// window's state.
void SdlBackend::_HandleEvent(const void* rawEvent)
{
	AssertMainThread();
	const SDL_Event& event = *static_cast<const SDL_Event*>(rawEvent);
	if (event.type == fWakeEvent.load())
		return;
	EventContext context;
	context.modifiers = ModifierBits(SDL_GetModState());
	fModifiers.store(context.modifiers, std::memory_order_relaxed);
	context.buttons = SDL_GetMouseState(nullptr, nullptr);
	context.scale = fScale;
	context.when = system_time();
	if (event.type == SDL_DROPCOMPLETE) {
		int x = 0, y = 0;
		SDL_GetGlobalMouseState(&x, &y);  // a round trip to the X server: only for drops
		context.pointer = BPoint((float)x, (float)y);
	}
	EventResult result;
	{
		std::lock_guard<std::mutex> guard(fLock);
		const uint32 osId = EventWindowId(event);
		Window* w = osId != 0 ? _ByOsId(osId) : nullptr;
		EventWindow state;
		if (w != nullptr) {
			state.known = true;
			state.visible = w->visible;
			state.mapped = w->mapped;
			state.placing = w->placeAttempts > 0;
			state.drops = &w->drops;
		}
		result = TranslateEvent(event, state, context);
		if (result.change == WindowChange::kXWindowDestroyed)
			_WindowDestroyedLocked(result.xWindow);
		else if (result.change == WindowChange::kXWindowConfigured)
			_WindowConfiguredLocked(result.xWindow);
		else if (w != nullptr)
			_ApplyChangeLocked(*w, result);
		for (EventPost& post : result.posts) {
			if (w == nullptr || post.target == EventPost::kApplication)
				continue;
			if (post.target == EventPost::kWindowInput)
				_PostLocked(*w, &post.message);
			else
				w->window->PostMessage(&post.message, w->window);
		}
	}
	if (event.type == SDL_DROPFILE && event.drop.file != nullptr)
		SDL_free(event.drop.file);
	for (EventPost& post : result.posts) {
		if (post.target == EventPost::kApplication && be_app != nullptr)
			be_app->PostMessage(&post.message);
	}
}

// Main thread, fLock held: what an event changed of its window.
void SdlBackend::_ApplyChangeLocked(Window& w, const EventResult& result)
{
	switch (result.change) {
		case WindowChange::kShown:
			w.mapped = w.visible;
			w.putsShown = w.mapped && w.takesPuts;
			_ShowWholeFrameLocked(w);
			break;
		case WindowChange::kHidden:
			w.mapped = false;
			w.putsShown = false;
			break;
		case WindowChange::kWholeFrame:
			_ShowWholeFrameLocked(w);
			break;
		case WindowChange::kPlacementMoved:
			w.placedAt = system_time();
			break;
		case WindowChange::kMoved:
			w.frame.OffsetTo(result.movedTo);
			break;
		case WindowChange::kDropPath:
			w.drops.push_back(result.path);
			break;
		case WindowChange::kDropDelivered:
			w.drops.clear();
			break;
		case WindowChange::kXWindowDestroyed:
		case WindowChange::kXWindowConfigured:
		case WindowChange::kNone:
			break;
	}
}

}  // namespace display
