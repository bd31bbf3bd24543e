// A rectangular area of a window that draws itself and takes input.
//
// Drawing calls go straight into the window's framebuffer (or, for an offscreen view, into the
// view's own buffer), clipped to the view and all its ancestors, and, while Draw() runs, to the
// update rectangle. They must be made with the window locked, which is the case in every hook.
// Unless a function says otherwise, it is called on the window thread or on a thread that holds
// the window's lock ("window thread" below means either).
#pragma once

#include <Font.h>
#include <GraphicsDefs.h>
#include <Handler.h>
#include <InterfaceDefs.h>
#include <Rect.h>

#include <string>
#include <vector>

class BMessage;
class BPicture;
class BWindow;

namespace display { class ViewAccess; }

class BView : public BHandler {
public:
	// frame is in the parent's coordinates (the window's for a top-level view). Any thread.
	BView(BRect frame, const char* name, uint32 resizingMode, uint32 flags);
	// Removes the view from its parent and deletes its children.
	~BView() override;

	// Hooks, called on the window thread with the window locked.
	virtual void AttachedToWindow();
	virtual void AllAttached();
	virtual void DetachedFromWindow();
	virtual void AllDetached();
	virtual void Draw(BRect updateRect);
	virtual void MouseDown(BPoint where);
	virtual void MouseUp(BPoint where);
	virtual void MouseMoved(BPoint where, uint32 transit, const BMessage* dragMessage);
	// Keys reach the focus view; the default hands them on to the parent view.
	virtual void KeyDown(const char* bytes, int32 numBytes);
	virtual void KeyUp(const char* bytes, int32 numBytes);
	virtual void FrameMoved(BPoint newPosition);       // with B_FRAME_EVENTS
	virtual void FrameResized(float width, float height);  // with B_FRAME_EVENTS
	virtual void WindowActivated(bool active);
	virtual void Pulse();
	void MessageReceived(BMessage* message) override;

	// The tree. AddChild calls AttachedToWindow/AllAttached when the parent is in a window.
	void AddChild(BView* child, BView* before = nullptr);
	bool RemoveChild(BView* child);
	int32 CountChildren() const { return (int32)fChildren.size(); }
	BView* ChildAt(int32 index) const;
	BView* Parent() const { return fParent; }
	// The window the view is in; for an offscreen view, its host's window.
	BWindow* Window() const;
	// This view or the first descendant with that name, or nullptr.
	BView* FindView(const char* name) const;

	// Geometry. Bounds() is (0, 0, width, height) in the view's own coordinates.
	BRect Frame() const { return fFrame; }
	BRect Bounds() const;
	void MoveTo(BPoint where);
	void MoveTo(float x, float y) { MoveTo(BPoint(x, y)); }
	void MoveBy(float dx, float dy) { MoveTo(fFrame.left + dx, fFrame.top + dy); }
	void ResizeTo(float width, float height);
	void ResizeBy(float dw, float dh) { ResizeTo(fFrame.Width() + dw, fFrame.Height() + dh); }
	void ConvertToParent(BPoint* point) const;
	BPoint ConvertToParent(BPoint point) const;
	void ConvertFromParent(BPoint* point) const;
	BPoint ConvertFromParent(BPoint point) const;
	BRect ConvertToParent(BRect rect) const;
	BRect ConvertFromParent(BRect rect) const;
	BPoint ConvertToWindow(BPoint point) const;   // to the window's (framebuffer) coordinates
	BPoint ConvertFromWindow(BPoint point) const;
	BRect ConvertToWindow(BRect rect) const;
	void ConvertToScreen(BPoint* point) const;
	BPoint ConvertToScreen(BPoint point) const;
	void ConvertFromScreen(BPoint* point) const;
	BPoint ConvertFromScreen(BPoint point) const;
	BRect ConvertToScreen(BRect rect) const;

	uint32 ResizingMode() const { return fResizingMode; }
	void SetResizingMode(uint32 mode) { fResizingMode = mode; }
	uint32 Flags() const { return fFlags; }
	void SetFlags(uint32 flags) { fFlags = flags; }
	void Hide();
	void Show();
	bool IsHidden() const;

	// Colours and drawing state. The view colour is what updates erase to.
	virtual void SetViewColor(rgb_color color);
	void SetViewColor(uint8 r, uint8 g, uint8 b, uint8 a = 0) { SetViewColor(make_color(r, g, b, a)); }
	rgb_color ViewColor() const { return fViewColor; }
	virtual void SetHighColor(rgb_color color);
	void SetHighColor(uint8 r, uint8 g, uint8 b, uint8 a = 0) { SetHighColor(make_color(r, g, b, a)); }
	rgb_color HighColor() const { return fHighColor; }
	virtual void SetLowColor(rgb_color color);
	void SetLowColor(uint8 r, uint8 g, uint8 b, uint8 a = 0) { SetLowColor(make_color(r, g, b, a)); }
	rgb_color LowColor() const { return fLowColor; }
	virtual void SetDrawingMode(drawing_mode mode);
	drawing_mode DrawingMode() const { return fDrawingMode; }
	// Lines are always one pixel wide; the size is remembered only.
	void SetPenSize(float size) { fPenSize = size; }
	float PenSize() const { return fPenSize; }
	void MovePenTo(BPoint where);
	void MovePenTo(float x, float y) { MovePenTo(BPoint(x, y)); }
	void MovePenBy(float dx, float dy) { MovePenTo(fPen.x + dx, fPen.y + dy); }
	BPoint PenLocation() const { return fPen; }

	// Fonts. SetFont copies the parts of font that mask names.
	virtual void SetFont(const BFont* font, uint32 mask = B_FONT_ALL);
	void GetFont(BFont* font) const;
	void SetFontSize(float size);
	float StringWidth(const char* text) const;
	float StringWidth(const char* text, int32 length) const;
	void GetFontHeight(font_height* height) const;

	// Drawing. Shapes are one pixel wide and include both edges of their rectangle; no
	// anti-aliasing. StrokeLine(to) draws from the pen; both forms leave the pen at the end.
	void StrokeLine(BPoint to, const pattern& p = B_SOLID_HIGH);
	void StrokeLine(BPoint from, BPoint to, const pattern& p = B_SOLID_HIGH);
	void StrokeRect(BRect rect, const pattern& p = B_SOLID_HIGH);
	void FillRect(BRect rect, const pattern& p = B_SOLID_HIGH);
	void StrokeEllipse(BRect rect, const pattern& p = B_SOLID_HIGH);
	void StrokeEllipse(BPoint center, float xRadius, float yRadius, const pattern& p = B_SOLID_HIGH);
	void FillEllipse(BRect rect, const pattern& p = B_SOLID_HIGH);
	void FillEllipse(BPoint center, float xRadius, float yRadius, const pattern& p = B_SOLID_HIGH);
	// Text in the high colour, grey-scale anti-aliased over the pixels below, from a baseline
	// origin (the pen, or where); the pen ends StringWidth(text) further right. The escapement
	// delta is accepted and ignored.
	void DrawString(const char* text, escapement_delta* delta = nullptr);
	void DrawString(const char* text, BPoint where, escapement_delta* delta = nullptr);
	void DrawString(const char* text, int32 length, escapement_delta* delta = nullptr);
	void DrawString(const char* text, int32 length, BPoint where, escapement_delta* delta = nullptr);

	// Pictures. Between BeginPicture and EndPicture drawing calls and state changes are recorded
	// into the picture instead of drawn. DrawPicture replays a picture with its coordinates
	// offset by where, starting from this view's state, and restores the state afterwards.
	void BeginPicture(BPicture* picture);
	BPicture* EndPicture();
	void DrawPicture(const BPicture* picture, BPoint where = B_ORIGIN);
	void DrawPicture(const BPicture& picture, BPoint where = B_ORIGIN) { DrawPicture(&picture, where); }

	// Updates. Invalidate queues a redraw (erase to the view colour, then Draw) of the whole view
	// or of rect (view coordinates); it may be called from any thread that holds the window lock.
	void Invalidate();
	void Invalidate(BRect rect);
	// Sync and Flush hand what has been drawn to the screen now, without waiting for the next frame.
	void Sync() const;
	void Flush() const;

	// Focus and pointer.
	virtual void MakeFocus(bool focus = true);
	bool IsFocus() const;
	// Called in MouseDown with B_POINTER_EVENTS: every pointer movement and the release go to
	// this view until all buttons are up, also outside the window.
	status_t SetMouseEventMask(uint32 mask, uint32 options = 0);
	// The last pointer position (view coordinates) and buttons the window has seen.
	void GetMouse(BPoint* location, uint32* buttons, bool checkMessageQueue = true);

	// Offscreen drawing. A view that is in no window may be given a host view: from then on it
	// draws into a private pixel buffer the size of its bounds (filled with its view colour when
	// made or resized) instead of onto the screen, Window() is the host's window (whose lock
	// guards the buffer), and its Invalidate does nothing. The host copies the buffer onto itself
	// with DrawOffscreenView. SetOffscreenHost(nullptr) ends it. The host does not own the view.
	status_t SetOffscreenHost(BView* host);
	bool IsOffscreen() const { return fOffscreenHost != nullptr; }
	BView* OffscreenHost() const { return fOffscreenHost; }
	// Copies the offscreen view's pixels onto this view with their left-top at where, clipped
	// like any drawing (a plain copy: drawing mode and colours do not apply).
	void DrawOffscreenView(const BView* offscreen, BPoint where = B_ORIGIN);

private:
	friend class BWindow;
	friend class display::ViewAccess;
	friend struct PaintedArea;

	struct PixelClip {
		int32 originX = 0, originY = 0;          // view (0, 0) in surface pixels
		int32 left = 0, top = 0, right = -1, bottom = -1;  // visible pixels, inclusive
	};

	void _Attach(BWindow* window);
	void _Detach();
	void _CallAllAttached();
	void _CallAllDetached();
	void _ParentResized(float dw, float dh);
	const PixelClip& _Clip() const;
	uint32* _Surface(int32* width, int32* height) const;
	bool _Recording() const { return fPicture != nullptr; }
	void _PlotSpan(int32 y, int32 x0, int32 x1, const pattern& p);
	void _PlotPixel(int32 x, int32 y, const pattern& p);
	bool _StrokeColumn(BPoint from, BPoint to);
	void _DrawText(const char* text, int32 length, BPoint where);
	// The window's pixels changed in this rectangle (window pixels, both edges inside).
	void _MarkDirty(int32 left, int32 top, int32 right, int32 bottom) const;

	BRect fFrame;
	uint32 fResizingMode;
	uint32 fFlags;
	BView* fParent = nullptr;
	BWindow* fWindow = nullptr;
	std::vector<BView*> fChildren;
	int32 fHideCount = 0;

	rgb_color fViewColor;
	rgb_color fHighColor;
	rgb_color fLowColor;
	drawing_mode fDrawingMode = B_OP_COPY;
	float fPenSize = 1;
	BPoint fPen;
	BFont fFont;

	BPicture* fPicture = nullptr;

	// Drawing clip, recomputed when the window's layout changes.
	mutable PixelClip fClip;
	mutable uint32 fClipGeneration = 0;
	bool fHasUpdateClip = false;     // set by the window while Draw() runs
	PixelClip fUpdateClip;

	BView* fOffscreenHost = nullptr;
	std::vector<uint32> fOffscreenPixels;
};
