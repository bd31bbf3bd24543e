// The display back end without a device: windows exist only as framebuffers, input comes from
// the test API (HeadlessDisplay.h). Windows are activated only by the test API (SetActive) or by
// BWindow::Activate, never by showing, so tests see activation exactly when they cause it.
#pragma once

#include "display/DisplayBackend.h"

#include <atomic>
#include <mutex>
#include <vector>

namespace display {

class HeadlessBackend : public Backend {
public:
	const char* Name() const override { return "headless"; }
	int32 CreateWindow(BWindow* window, const WindowRequest& request) override;
	void DestroyWindow(int32 id) override;
	void SetTitle(int32, const char*) override {}
	void MoveTo(int32, BPoint) override {}
	void ResizeTo(int32, int32, int32) override {}
	void SetVisible(int32 id, bool visible) override;
	void Activate(int32 id) override;
	void CaptureMouse(int32 id, bool capture) override;
	// With KLAPO_HEADLESS_DUMP set to a folder, every presented frame is written there as
	// window<id>-<frame>.png, for seeing what a test saw.
	bool PresentFrame(int32 id, const uint32* pixels, int32 width, int32 height,
		const FrameDamage& damage, bool now) override;
	uint32 Modifiers() const override { return fModifiers.load(std::memory_order_relaxed); }

	void SetModifiers(uint32 modifiers) { fModifiers.store(modifiers, std::memory_order_relaxed); }
	// Runs fn(window) with the registry locked, so the window cannot be deleted meanwhile;
	// B_BAD_VALUE when the window is not registered.
	template <typename Fn>
	status_t WithWindow(BWindow* window, Fn&& fn);
	std::vector<BWindow*> Windows();
	// Whether the window's mouse is captured (a masked drag is on).
	bool IsCaptured(BWindow* window);

	static HeadlessBackend* Instance();

private:
	struct Entry {
		int32 id;
		BWindow* window;
		bool captured;
	};
	void _ActivateLocked(int32 id);

	std::mutex fLock;
	std::vector<Entry> fWindows;
	int32 fNextId = 1;
	int32 fActiveId = -1;
	std::atomic<uint32> fModifiers{0};
	std::atomic<int32> fDumpedFrames{0};
};

template <typename Fn>
status_t HeadlessBackend::WithWindow(BWindow* window, Fn&& fn)
{
	std::lock_guard<std::mutex> guard(fLock);
	for (Entry& entry : fWindows) {
		if (entry.window == window && window != nullptr)
			return fn(window);
	}
	return B_BAD_VALUE;
}

}  // namespace display
