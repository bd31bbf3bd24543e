// A window: a looper with its own thread, a framebuffer the size of its bounds and a tree of views.
//
// The window's handlers run on its thread with its lock held. Functions below are for the window
// thread, or any thread that holds the window's lock, unless they say otherwise.
//
// Focus: keys go to the focus view. A click on a view with B_NAVIGABLE makes it the focus; Tab
// and Shift+Tab move the focus to the next or previous navigable view in tree order (wrapping);
// the first time the window is activated, its first navigable view takes the focus if no view
// has it.
#pragma once

#include <InterfaceDefs.h>
#include <Looper.h>
#include <Rect.h>
#include <FrameDamage.h>

#include <atomic>
#include <string>
#include <vector>

class BMessage;
class BView;

namespace display { class WindowAccess; }

class BWindow : public BLooper {
public:
	// frame is the content area in screen coordinates. The window starts hidden; the first
	// Show() starts its thread. Any thread.
	BWindow(BRect frame, const char* title, window_type type, uint32 flags,
		uint32 workspace = B_CURRENT_WORKSPACE);
	// Deletes the views. Called by Quit() on the window thread.
	~BWindow() override;

	// Hooks (window thread).
	bool QuitRequested() override;            // default: true
	void MessageReceived(BMessage* message) override;
	void DispatchMessage(BMessage* message, BHandler* target) override;
	virtual void WindowActivated(bool active);
	virtual void FrameMoved(BPoint newPosition);
	virtual void FrameResized(float newWidth, float newHeight);

	// Hides the window, ends its loop and deletes it. Window thread, or a thread that locked it.
	void Quit() override;

	// Showing. Show and Hide nest: the window is visible while Show has been called more often
	// than Hide. The first Show runs the window's loop.
	virtual void Show();
	virtual void Hide();
	bool IsHidden() const;
	void Activate(bool active = true);
	bool IsActive() const { return fActive; }

	// Frame() is the content area in screen coordinates; Bounds() is (0, 0, width, height).
	BRect Frame() const;
	BRect Bounds() const;
	void MoveTo(BPoint where);
	void MoveTo(float x, float y) { MoveTo(BPoint(x, y)); }
	void MoveBy(float dx, float dy);
	void ResizeTo(float width, float height);
	void ResizeBy(float dw, float dh);
	void SetTitle(const char* title);
	const char* Title() const { return fTitle.c_str(); }
	window_type Type() const { return fType; }
	uint32 Flags() const { return fFlags; }

	// Views.
	void AddChild(BView* child, BView* before = nullptr);
	bool RemoveChild(BView* child);
	int32 CountChildren() const;
	BView* ChildAt(int32 index) const;
	BView* FindView(const char* name) const;
	// The deepest visible view under point (window coordinates), or nullptr.
	BView* FindView(BPoint point) const;
	BView* CurrentFocus() const { return fFocus; }

	// Shortcuts: Command + key (+ the given modifiers) sends message to target (the window when
	// target is nullptr) before the focus view sees the key. The window owns message.
	void AddShortcut(uint32 key, uint32 modifiers, BMessage* message);
	void AddShortcut(uint32 key, uint32 modifiers, BMessage* message, BHandler* target);
	void RemoveShortcut(uint32 key, uint32 modifiers);
	bool HasShortcut(uint32 key, uint32 modifiers) const;

	// Updates: runs every queued update now (erase, Draw), parents first.
	void UpdateIfNeeded();
	bool NeedsUpdate() const { return !fPendingUpdates.empty(); }
	// Hand the framebuffer to the screen now.
	void Sync();
	void Flush();

	// The framebuffer, (Bounds().Width() + 1) x (Bounds().Height() + 1) pixels of 0x00RRGGBB.
	// Read it with the window locked.
	const uint32* Pixels() const { return fPixels.data(); }
	int32 PixelWidth() const { return fPixelWidth; }
	int32 PixelHeight() const { return fPixelHeight; }

private:
	friend class BView;
	friend class display::WindowAccess;

	struct Shortcut {
		uint32 key;
		uint32 modifiers;
		BMessage* message;
		BHandler* target;
	};

	void _InvalidateWindowRect(BRect rect);
	void _RunUpdates();
	void _DrawTree(BView* view, BRect windowRect);
	void _ApplyActivation(bool active);
	void _NotifyActivated(BView* view, bool active);
	void _AfterDispatch();
	void _Present(bool now);
	void _ResizeFramebuffer();
	void _SetFocus(BView* view);
	// Keyboard navigation among the views with B_NAVIGABLE that are not hidden, in tree order
	// (parents before their children): the next or previous one after the focus view.
	void _CollectViews(BView* view, std::vector<BView*>* out) const;
	static bool _IsNavigable(const BView* view);
	bool _MoveFocus(bool forward);
	void _ForgetView(BView* view);
	void _HandleKeyDown(BMessage* message);
	void _HandleKeyUp(BMessage* message);
	void _HandleMouse(BMessage* message);
	void _HandleDrop(BMessage* message);
	BView* _MouseTarget(BPoint where) const;
	void _SetMouseEventMask(BView* view, uint32 mask, uint32 options);

	std::string fTitle;
	window_type fType;
	uint32 fFlags;
	BRect fFrame;
	bool fActive = false;
	bool fEverActivated = false;
	int32 fShowLevel = 0;   // visible while > 0
	bool fRunning = false;
	int32 fDisplayId = -1;

	std::vector<BView*> fChildren; // top-level views (their Parent() is nullptr)
	BView* fFocus = nullptr;
	BView* fMouseView = nullptr;   // view that set a mouse event mask, until release
	uint32 fMouseOptions = 0;
	BView* fLastMouseOver = nullptr;
	BPoint fLastMouse;             // window coordinates
	uint32 fLastButtons = 0;

	std::vector<Shortcut> fShortcuts;
	std::vector<BRect> fPendingUpdates;  // window coordinates
	bool fUpdatePosted = false;
	bool fInUpdate = false;

	std::vector<uint32> fPixels;
	int32 fPixelWidth = 0;
	int32 fPixelHeight = 0;
	uint32 fLayoutGeneration = 1;  // bumped when any view moves, resizes, hides or changes parent
	display::FrameDamage fDamage;  // drawn since the last present
	std::atomic<bool> fLastInputWasMove{false};  // see display::WindowAccess::PostInput
};

// Checks (in KLAPO_CHECKS builds) that no other looper's thread draws into a window that runs:
// the application or another window posts what it wants drawn to the window instead. (A
// thread that runs no looper, such as a test's, may draw with the lock held.) A failure names
// the caller's file and line.
inline void AssertDrawsHere(const BWindow* window, const char* file = __builtin_FILE(),
	int line = __builtin_LINE(), const char* function = __builtin_FUNCTION())
{
#if KLAPO_CHECKS
	const BLooper* running = BLooper::RunningLooper();
	if (running != nullptr && running != window && window->Thread() >= 0)
		klapo_assert_failed("no other looper's thread draws into a running window", file, line,
			function);
#else
	(void)window;
	(void)file;
	(void)line;
	(void)function;
#endif
}
