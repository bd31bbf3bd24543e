#include <Window.h>

#include <AppDefs.h>
#include <Application.h>
#include <LockRank.h>
#include <Message.h>
#include <View.h>

#include "Painter.h"
#include "display/DisplayBackend.h"
#include "display/DisplayMessages.h"
#include "display/EventModifiers.h"
#include "display/WindowAccess.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>

namespace {

inline int32 Px(float v)
{
	return painter::ToPixel(v);
}

constexpr size_t kMaxPendingRects = 24;

// A point that a message from anywhere may carry: finite and within a million pixels.
inline bool IsSane(BPoint p)
{
	return std::isfinite(p.x) && std::isfinite(p.y) && std::fabs(p.x) < 1e6f
		&& std::fabs(p.y) < 1e6f;
}

}  // namespace

BWindow::BWindow(BRect frame, const char* title, window_type type, uint32 flags, uint32)
	: BLooper(title, B_DISPLAY_PRIORITY),
	  fTitle(title != nullptr ? title : ""),
	  fType(type),
	  fFlags(flags),
	  fFrame(frame)
{
	SetLockRank(kLockRankWindow, "window");
	_ResizeFramebuffer();
	display::WindowRequest request{frame, fTitle.c_str(), type, flags};
	fDisplayId = display::GetBackend().CreateWindow(this, request);
	if (be_app != nullptr)
		be_app->AddWindow(this);
}

BWindow::~BWindow()
{
	while (!fChildren.empty()) {
		BView* child = fChildren.back();
		RemoveChild(child);
		delete child;
	}
	for (Shortcut& shortcut : fShortcuts)
		delete shortcut.message;
	fShortcuts.clear();
	display::GetBackend().DestroyWindow(fDisplayId);
	if (be_app != nullptr)
		be_app->RemoveWindow(this);
}

bool BWindow::QuitRequested()
{
	return true;
}

void BWindow::Quit()
{
	if (Lock()) {
		if (fShowLevel > 0)
			display::GetBackend().SetVisible(fDisplayId, false);
		fShowLevel = std::min(fShowLevel, 0);
		Unlock();
	}
	BLooper::Quit();
}

void BWindow::MessageReceived(BMessage* message)
{
	BLooper::MessageReceived(message);
}

void BWindow::WindowActivated(bool) {}
void BWindow::FrameMoved(BPoint) {}
void BWindow::FrameResized(float, float) {}

// #pragma mark - dispatch

void BWindow::DispatchMessage(BMessage* message, BHandler* target)
{
	int32 eventModifiers = 0;
	bool isInput = message->FindInt32("modifiers", &eventModifiers) == B_OK;
	display::ScopedEventModifiers scoped(isInput ? (uint32)eventModifiers : modifiers());

	switch (message->what) {
		case B_KEY_DOWN:
			if (target == this) {
				_HandleKeyDown(message);
				break;
			}
			BLooper::DispatchMessage(message, target);
			break;
		case B_KEY_UP:
			if (target == this) {
				_HandleKeyUp(message);
				break;
			}
			BLooper::DispatchMessage(message, target);
			break;
		case B_MOUSE_DOWN:
		case B_MOUSE_MOVED:
		case B_MOUSE_UP:
			if (target == this) {
				_HandleMouse(message);
				break;
			}
			BLooper::DispatchMessage(message, target);
			break;
		case B_SIMPLE_DATA:
			if (target == this && message->WasDropped()) {
				_HandleDrop(message);
				break;
			}
			BLooper::DispatchMessage(message, target);
			break;
		case B_WINDOW_ACTIVATED: {
			bool active = false;
			if (target == this && message->FindBool("active", &active) == B_OK)
				_ApplyActivation(active);
			break;
		}
		case display::kMsgWindowMoved: {
			// Only the back end reports moves; a B_WINDOW_MOVED posted by anyone moves nothing.
			// A position that is no number would make the whole frame NaN.
			BPoint where;
			if (target == this && message->FindPoint("where", &where) == B_OK && IsSane(where)
				&& where != fFrame.LeftTop()) {
				fFrame.OffsetTo(where);
				FrameMoved(where);
			}
			break;
		}
		case display::kMsgUpdate:
			fUpdatePosted = false;
			break;
		case display::kMsgPresent:
			_RunUpdates();
			_Present(true);
			break;
		case display::kMsgIdleMarker: {
			void* pointer = nullptr;
			if (message->FindPointer("marker", &pointer) == B_OK && pointer != nullptr) {
				_RunUpdates();
				_Present(true);
				auto* marker = static_cast<display::IdleMarker*>(pointer);
				marker->Signal();
				marker->Release();
			}
			break;
		}
		case display::kMsgRunFunction: {
			void* pointer = nullptr;
			if (message->FindPointer("function", &pointer) == B_OK && pointer != nullptr)
				(*static_cast<std::function<void()>*>(pointer))();
			break;
		}
		default:
			BLooper::DispatchMessage(message, target);
			break;
	}
	_AfterDispatch();
}

void BWindow::_AfterDispatch()
{
	_RunUpdates();
	_Present(false);
}

void BWindow::_ApplyActivation(bool active)
{
	if (active == fActive)
		return;
	fActive = active;
	// The first time a window becomes active, its first navigable view takes the focus if no
	// view has it yet, so that keys reach a view without a click first.
	if (active && !fEverActivated) {
		fEverActivated = true;
		if (fFocus == nullptr)
			_MoveFocus(true);
	}
	WindowActivated(active);
	for (size_t i = 0; i < fChildren.size(); i++)
		_NotifyActivated(fChildren[i], active);
}

void BWindow::_NotifyActivated(BView* view, bool active)
{
	view->WindowActivated(active);
	for (size_t i = 0; i < view->fChildren.size(); i++)
		_NotifyActivated(view->fChildren[i], active);
}

// #pragma mark - keys

void BWindow::_CollectViews(BView* view, std::vector<BView*>* out) const
{
	out->push_back(view);
	for (BView* child : view->fChildren)
		_CollectViews(child, out);
}

bool BWindow::_IsNavigable(const BView* view)
{
	return (view->Flags() & B_NAVIGABLE) != 0 && !view->IsHidden();
}

bool BWindow::_MoveFocus(bool forward)
{
	std::vector<BView*> views;
	for (BView* child : fChildren)
		_CollectViews(child, &views);
	const int32 count = (int32)views.size();
	// Counting on from the focus view (navigable or not), or from either end without one.
	int32 at = (int32)(std::find(views.begin(), views.end(), fFocus) - views.begin());
	if (fFocus == nullptr || at == count)
		at = forward ? -1 : count;
	for (int32 step = 1; step <= count; step++) {
		BView* view = views[(size_t)(((at + (forward ? step : -step)) % count + count) % count)];
		if (_IsNavigable(view)) {
			view->MakeFocus(true);
			return true;
		}
	}
	return false;
}

void BWindow::_HandleKeyDown(BMessage* message)
{
	const char* bytes = nullptr;
	if (message->FindString("bytes", &bytes) != B_OK || bytes == nullptr || bytes[0] == '\0')
		return;
	int32 mods = 0;
	message->FindInt32("modifiers", &mods);

	if (mods & B_COMMAND_KEY) {
		uint32 key = (uint8)bytes[0];
		if (key < 0x80)
			key = (uint32)tolower((int)key);
		// Ctrl sets Command and Control together, so Control takes no part in matching.
		const uint32 relevant = B_SHIFT_KEY | B_OPTION_KEY;
		for (const Shortcut& shortcut : fShortcuts) {
			if (shortcut.key == key && (shortcut.modifiers & relevant) == ((uint32)mods & relevant)) {
				BHandler* handler = shortcut.target != nullptr ? shortcut.target : this;
				BMessage copy(*shortcut.message);
				copy.AddInt64("when", system_time());
				BLooper* looper = handler->Looper();
				if (looper != nullptr)
					looper->PostMessage(&copy, handler);
				return;
			}
		}
		if ((mods & relevant) == 0 && (key == 'c' || key == 'v')) {
			BMessage command(key == 'c' ? B_COPY : B_PASTE);
			if (fFocus != nullptr)
				BLooper::DispatchMessage(&command, fFocus);
			else
				MessageReceived(&command);
			return;
		}
	}
	// Tab and Shift+Tab move the focus among the navigable views.
	if (bytes[0] == B_TAB && bytes[1] == '\0'
		&& (mods & (B_COMMAND_KEY | B_CONTROL_KEY | B_OPTION_KEY)) == 0
		&& _MoveFocus((mods & B_SHIFT_KEY) == 0))
		return;
	if (fFocus != nullptr)
		fFocus->KeyDown(bytes, (int32)strlen(bytes));
}

void BWindow::_HandleKeyUp(BMessage* message)
{
	const char* bytes = nullptr;
	if (message->FindString("bytes", &bytes) != B_OK || bytes == nullptr || bytes[0] == '\0')
		return;
	if (fFocus != nullptr)
		fFocus->KeyUp(bytes, (int32)strlen(bytes));
}

void BWindow::AddShortcut(uint32 key, uint32 modifiers, BMessage* message)
{
	AddShortcut(key, modifiers, message, nullptr);
}

void BWindow::AddShortcut(uint32 key, uint32 modifiers, BMessage* message, BHandler* target)
{
	if (message == nullptr)
		return;
	if (key < 0x80)
		key = (uint32)tolower((int)key);
	RemoveShortcut(key, modifiers);
	fShortcuts.push_back(Shortcut{key, modifiers | B_COMMAND_KEY, message, target});
}

void BWindow::RemoveShortcut(uint32 key, uint32 modifiers)
{
	if (key < 0x80)
		key = (uint32)tolower((int)key);
	modifiers |= B_COMMAND_KEY;
	for (auto it = fShortcuts.begin(); it != fShortcuts.end(); ++it) {
		if (it->key == key && it->modifiers == modifiers) {
			delete it->message;
			fShortcuts.erase(it);
			return;
		}
	}
}

bool BWindow::HasShortcut(uint32 key, uint32 modifiers) const
{
	if (key < 0x80)
		key = (uint32)tolower((int)key);
	modifiers |= B_COMMAND_KEY;
	for (const Shortcut& shortcut : fShortcuts) {
		if (shortcut.key == key && shortcut.modifiers == modifiers)
			return true;
	}
	return false;
}

// #pragma mark - mouse and drops

void BWindow::_HandleMouse(BMessage* message)
{
	BPoint where;
	if (message->FindPoint("where", &where) != B_OK || !IsSane(where))
		return;
	int32 buttons = 0;
	message->FindInt32("buttons", &buttons);
	fLastMouse = where;
	fLastButtons = (uint32)buttons;

	if (message->what == B_MOUSE_DOWN) {
		BView* view = fMouseView != nullptr ? fMouseView : FindView(where);
		if (view == nullptr)
			return;
		// A click on a navigable view gives it the keyboard.
		if ((view->Flags() & B_NAVIGABLE) != 0 && !view->IsFocus())
			view->MakeFocus(true);
		view->MouseDown(view->ConvertFromWindow(where));
		return;
	}
	if (message->what == B_MOUSE_UP) {
		BView* view = fMouseView != nullptr ? fMouseView : FindView(where);
		if (buttons == 0 && fMouseView != nullptr) {
			fMouseView = nullptr;
			fMouseOptions = 0;
			display::GetBackend().CaptureMouse(fDisplayId, false);
		}
		if (view != nullptr)
			view->MouseUp(view->ConvertFromWindow(where));
		return;
	}

	// B_MOUSE_MOVED
	if (fMouseView != nullptr) {
		BView* view = fMouseView;
		BPoint local = view->ConvertFromWindow(where);
		uint32 transit = view->Bounds().Contains(local) ? B_INSIDE_VIEW : B_OUTSIDE_VIEW;
		view->MouseMoved(local, transit, nullptr);
		return;
	}
	BView* view = FindView(where);
	if (view != fLastMouseOver) {
		BView* previous = fLastMouseOver;
		fLastMouseOver = view;
		if (previous != nullptr)
			previous->MouseMoved(previous->ConvertFromWindow(where), B_EXITED_VIEW, nullptr);
		if (view != nullptr && view == fLastMouseOver)
			view->MouseMoved(view->ConvertFromWindow(where), B_ENTERED_VIEW, nullptr);
	} else if (view != nullptr) {
		view->MouseMoved(view->ConvertFromWindow(where), B_INSIDE_VIEW, nullptr);
	}
}

void BWindow::_SetMouseEventMask(BView* view, uint32 mask, uint32 options)
{
	if ((mask & B_POINTER_EVENTS) == 0)
		return;
	// Only while a button is held: the mask ends with the release.
	if (fLastButtons == 0)
		return;
	fMouseView = view;
	fMouseOptions = options;
	display::GetBackend().CaptureMouse(fDisplayId, true);
}

void BWindow::_HandleDrop(BMessage* message)
{
	BPoint where = message->DropPoint() - fFrame.LeftTop();
	BView* view = IsSane(where) ? FindView(where) : nullptr;
	if (view != nullptr)
		BLooper::DispatchMessage(message, view);
	else
		MessageReceived(message);
}

void BWindow::_ForgetView(BView* view)
{
	if (fFocus == view)
		fFocus = nullptr;
	if (fMouseView == view) {
		fMouseView = nullptr;
		display::GetBackend().CaptureMouse(fDisplayId, false);
	}
	if (fLastMouseOver == view)
		fLastMouseOver = nullptr;
	for (Shortcut& shortcut : fShortcuts) {
		if (shortcut.target == view)
			shortcut.target = nullptr;
	}
}

// #pragma mark - showing and geometry

void BWindow::Show()
{
	if (!Lock())
		return;
	fShowLevel++;
	bool start = !fRunning;
	fRunning = true;
	if (fShowLevel == 1) {
		display::GetBackend().SetVisible(fDisplayId, true);
		_InvalidateWindowRect(Bounds());
	}
	Unlock();
	if (start)
		Run();
}

void BWindow::Hide()
{
	if (!Lock())
		return;
	fShowLevel--;
	if (fShowLevel == 0)
		display::GetBackend().SetVisible(fDisplayId, false);
	Unlock();
}

bool BWindow::IsHidden() const
{
	return fShowLevel <= 0;
}

void BWindow::Activate(bool active)
{
	if (active && fShowLevel > 0)
		display::GetBackend().Activate(fDisplayId);
}

BRect BWindow::Frame() const
{
	return fFrame;
}

BRect BWindow::Bounds() const
{
	return BRect(0, 0, fFrame.Width(), fFrame.Height());
}

void BWindow::MoveTo(BPoint where)
{
	if (!IsSane(where)) {
		printf("BWindow::MoveTo: (%g, %g) is no screen position.\n", where.x, where.y);
		return;
	}
	if (where == fFrame.LeftTop())
		return;
	fFrame.OffsetTo(where);
	display::GetBackend().MoveTo(fDisplayId, where);
}

void BWindow::MoveBy(float dx, float dy)
{
	MoveTo(fFrame.left + dx, fFrame.top + dy);
}

void BWindow::ResizeTo(float width, float height)
{
	width = std::max(0.0f, std::floor(width));
	height = std::max(0.0f, std::floor(height));
	float dw = width - fFrame.Width(), dh = height - fFrame.Height();
	if (dw == 0 && dh == 0)
		return;
	fFrame.right = fFrame.left + width;
	fFrame.bottom = fFrame.top + height;
	_ResizeFramebuffer();
	fLayoutGeneration++;
	for (size_t i = 0; i < fChildren.size(); i++)
		fChildren[i]->_ParentResized(dw, dh);
	display::GetBackend().ResizeTo(fDisplayId, fPixelWidth, fPixelHeight);
	_InvalidateWindowRect(Bounds());
	FrameResized(width, height);
}

void BWindow::ResizeBy(float dw, float dh)
{
	ResizeTo(fFrame.Width() + dw, fFrame.Height() + dh);
}

void BWindow::SetTitle(const char* title)
{
	fTitle = title != nullptr ? title : "";
	SetName(fTitle.c_str());
	display::GetBackend().SetTitle(fDisplayId, fTitle.c_str());
}

void BWindow::_ResizeFramebuffer()
{
	int32 width = std::clamp(Px(fFrame.Width()) + 1, 1, painter::kMaxSurfaceSide);
	int32 height = std::clamp(Px(fFrame.Height()) + 1, 1, painter::kMaxSurfaceSide);
	if (width != Px(fFrame.Width()) + 1 || height != Px(fFrame.Height()) + 1) {
		printf("BWindow: a window of %.0f x %.0f pixels is too large; it gets %d x %d.\n",
			fFrame.Width() + 1, fFrame.Height() + 1, (int)width, (int)height);
		fFrame.right = fFrame.left + width - 1;
		fFrame.bottom = fFrame.top + height - 1;
	}
	std::vector<uint32> pixels((size_t)width * height,
		painter::Pack(ui_color(B_PANEL_BACKGROUND_COLOR)));
	// Keep what was drawn where the old and new sizes overlap.
	int32 keepW = std::min(width, fPixelWidth), keepH = std::min(height, fPixelHeight);
	for (int32 y = 0; y < keepH; y++) {
		std::copy(fPixels.begin() + (size_t)y * fPixelWidth,
			fPixels.begin() + (size_t)y * fPixelWidth + keepW, pixels.begin() + (size_t)y * width);
	}
	fPixels.swap(pixels);
	fPixelWidth = width;
	fPixelHeight = height;
	fDamage.AddAll(width, height);
}

// #pragma mark - views

void BWindow::AddChild(BView* child, BView* before)
{
	if (child == nullptr || child->fParent != nullptr || child->fWindow != nullptr
		|| child->IsOffscreen()) {
		printf("BWindow::AddChild: the view is already in a tree.\n");
		return;
	}
	auto at = std::find(fChildren.begin(), fChildren.end(), before);
	fChildren.insert(at, child);
	fLayoutGeneration++;
	child->_Attach(this);
	child->_CallAllAttached();
	child->Invalidate();
}

bool BWindow::RemoveChild(BView* child)
{
	auto it = std::find(fChildren.begin(), fChildren.end(), child);
	if (child == nullptr || it == fChildren.end())
		return false;
	child->Invalidate();
	child->_CallAllDetached();
	child->_Detach();
	fChildren.erase(std::find(fChildren.begin(), fChildren.end(), child));
	fLayoutGeneration++;
	return true;
}

int32 BWindow::CountChildren() const
{
	return (int32)fChildren.size();
}

BView* BWindow::ChildAt(int32 index) const
{
	if (index < 0 || index >= (int32)fChildren.size())
		return nullptr;
	return fChildren[index];
}

BView* BWindow::FindView(const char* name) const
{
	for (BView* child : fChildren) {
		if (BView* found = child->FindView(name))
			return found;
	}
	return nullptr;
}

namespace {

BView* DeepestAt(const std::vector<BView*>& children, BPoint point)
{
	// Later children lie on top.
	for (auto it = children.rbegin(); it != children.rend(); ++it) {
		BView* child = *it;
		if (child->IsHidden() || !child->Frame().Contains(point))
			continue;
		BPoint local = child->ConvertFromParent(point);
		std::vector<BView*> grandChildren;
		for (int32 i = 0; i < child->CountChildren(); i++)
			grandChildren.push_back(child->ChildAt(i));
		if (BView* deeper = DeepestAt(grandChildren, local))
			return deeper;
		return child;
	}
	return nullptr;
}

}  // namespace

BView* BWindow::FindView(BPoint point) const
{
	return DeepestAt(fChildren, point);
}

// #pragma mark - updates

void BWindow::_InvalidateWindowRect(BRect rect)
{
	rect = rect & Bounds();
	if (!rect.IsValid())
		return;
	for (const BRect& pending : fPendingUpdates) {
		if (pending.Contains(rect))
			return;
	}
	fPendingUpdates.erase(std::remove_if(fPendingUpdates.begin(), fPendingUpdates.end(),
		[&](const BRect& pending) { return rect.Contains(pending); }), fPendingUpdates.end());
	fPendingUpdates.push_back(rect);
	if (fPendingUpdates.size() > kMaxPendingRects) {
		BRect all = fPendingUpdates.front();
		for (const BRect& pending : fPendingUpdates)
			all = all | pending;
		fPendingUpdates.assign(1, all);
	}
	if (fRunning && !fUpdatePosted) {
		// With a full queue the update still runs after the next message handled.
		fUpdatePosted = PostMessage(display::kMsgUpdate, this) == B_OK;
	}
}

void BWindow::UpdateIfNeeded()
{
	_RunUpdates();
}

void BWindow::_RunUpdates()
{
	if (fInUpdate || fPendingUpdates.empty())
		return;
	fInUpdate = true;
	// Updates that Draw asks for come in the next round, so a view that invalidates itself
	// while drawing cannot keep the loop here.
	std::vector<BRect> batch;
	batch.swap(fPendingUpdates);
	for (const BRect& rect : batch) {
		// Erased to the view colours even where nothing is drawn; marked first, so that what
		// the views draw inside it adds nothing.
		display::FrameDamage area;
		area.Add(display::DamageRect{Px(rect.left), Px(rect.top), Px(rect.right),
			Px(rect.bottom)});
		area.ClipTo(fPixelWidth, fPixelHeight);
		fDamage.Add(area);
		std::vector<BView*> children = fChildren;
		for (BView* child : children)
			_DrawTree(child, rect);
	}
	fInUpdate = false;
}

void BWindow::_DrawTree(BView* view, BRect windowRect)
{
	if (view->fHideCount > 0)
		return;
	view->fHasUpdateClip = false;
	const BView::PixelClip base = view->_Clip();
	BView::PixelClip clip = base;
	clip.left = std::max(clip.left, Px(windowRect.left));
	clip.top = std::max(clip.top, Px(windowRect.top));
	clip.right = std::min(clip.right, Px(windowRect.right));
	clip.bottom = std::min(clip.bottom, Px(windowRect.bottom));
	if (clip.left > clip.right || clip.top > clip.bottom)
		return;
	if (view->fViewColor != B_TRANSPARENT_COLOR) {
		uint32 color = painter::Pack(view->fViewColor);
		for (int32 y = clip.top; y <= clip.bottom; y++) {
			uint32* row = fPixels.data() + (size_t)y * fPixelWidth;
			painter::FillPixels(row + clip.left, (size_t)(clip.right - clip.left + 1), color);
		}
	}
	if (view->fFlags & B_WILL_DRAW) {
		view->fUpdateClip = clip;
		view->fHasUpdateClip = true;
		view->Draw(BRect(clip.left - clip.originX, clip.top - clip.originY,
			clip.right - clip.originX, clip.bottom - clip.originY));
		view->fHasUpdateClip = false;
	}
	std::vector<BView*> children = view->fChildren;
	for (BView* child : children) {
		if (child->fParent == view)
			_DrawTree(child, windowRect);
	}
}

void BWindow::Sync()
{
	_Present(true);
}

void BWindow::Flush()
{
	_Present(true);
}

void BWindow::_Present(bool now)
{
	if (fDamage.Empty() || fShowLevel <= 0)
		return;
	if (display::GetBackend().PresentFrame(fDisplayId, fPixels.data(), fPixelWidth, fPixelHeight,
			fDamage, now))
		fDamage.Clear();
}

// #pragma mark - back-end access

namespace display {

void IdleMarker::Signal()
{
	std::lock_guard<std::mutex> guard(lock);
	signalled = true;
	done.notify_all();
}

void IdleMarker::Release()
{
	bool last;
	{
		std::lock_guard<std::mutex> guard(lock);
		last = --references == 0;
	}
	if (last)
		delete this;
}

int32 WindowAccess::DisplayId(const BWindow* window)
{
	return window->fDisplayId;
}

status_t WindowAccess::PostInput(BWindow* window, BMessage* message)
{
	bool isMove = message->what == B_MOUSE_MOVED;
	bool lastWasMove = window->fLastInputWasMove.exchange(isMove);
	if (isMove && lastWasMove)
		return window->PostMessageReplacing(message, window);
	return window->PostMessage(message, window);
}

}  // namespace display
