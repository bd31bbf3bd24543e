#include <View.h>

#include <AppDefs.h>
#include <Message.h>
#include <Picture.h>
#include <Window.h>

#include "FontEngine.h"
#include "Painter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Pixel (x, y) is the integer point; coordinates in between round to the nearest pixel.
inline int32 Px(float v)
{
	return painter::ToPixel(v);
}

const rgb_color kDefaultViewColor = {216, 216, 216, 0};

inline bool IsSolidHigh(const pattern& p)
{
	uint64 bits;
	memcpy(&bits, p.data, sizeof(bits));
	return bits == ~(uint64)0;
}

}  // namespace

BView::BView(BRect frame, const char* name, uint32 resizingMode, uint32 flags)
	: BHandler(name),
	  fFrame(frame),
	  fResizingMode(resizingMode),
	  fFlags(flags),
	  fViewColor(kDefaultViewColor),
	  fHighColor(make_color(0, 0, 0)),
	  fLowColor(kDefaultViewColor),
	  fFont(*be_plain_font)
{
}

BView::~BView()
{
	if (fParent != nullptr)
		fParent->RemoveChild(this);
	else if (fWindow != nullptr && !IsOffscreen())
		fWindow->RemoveChild(this);
	while (!fChildren.empty()) {
		BView* child = fChildren.back();
		RemoveChild(child);
		delete child;
	}
}

void BView::AttachedToWindow() {}
void BView::AllAttached() {}
void BView::DetachedFromWindow() {}
void BView::AllDetached() {}
void BView::Draw(BRect) {}
void BView::MouseDown(BPoint) {}
void BView::MouseUp(BPoint) {}
void BView::MouseMoved(BPoint, uint32, const BMessage*) {}
// A key the view does not use goes on to its parent, the view's next handler.
void BView::KeyDown(const char* bytes, int32 numBytes)
{
	if (fParent != nullptr)
		fParent->KeyDown(bytes, numBytes);
}
void BView::KeyUp(const char*, int32) {}
void BView::FrameMoved(BPoint) {}
void BView::FrameResized(float, float) {}
void BView::WindowActivated(bool) {}
void BView::Pulse() {}

void BView::MessageReceived(BMessage* message)
{
	BHandler::MessageReceived(message);
}

// #pragma mark - tree

void BView::AddChild(BView* child, BView* before)
{
	if (child == nullptr || child == this || child->fParent != nullptr
		|| child->fWindow != nullptr) {
		printf("BView::AddChild: the view is already in a tree.\n");
		return;
	}
	auto at = std::find(fChildren.begin(), fChildren.end(), before);
	fChildren.insert(at, child);
	child->fParent = this;
	BWindow* window = IsOffscreen() ? nullptr : fWindow;
	if (window != nullptr) {
		window->fLayoutGeneration++;
		child->_Attach(window);
		child->_CallAllAttached();
		child->Invalidate();
	}
}

bool BView::RemoveChild(BView* child)
{
	if (child == nullptr || child->fParent != this)
		return false;
	BWindow* window = IsOffscreen() ? nullptr : fWindow;
	if (window != nullptr) {
		child->Invalidate();
		child->_CallAllDetached();
		child->_Detach();
		window->fLayoutGeneration++;
	}
	fChildren.erase(std::find(fChildren.begin(), fChildren.end(), child));
	child->fParent = nullptr;
	return true;
}

BView* BView::ChildAt(int32 index) const
{
	if (index < 0 || index >= (int32)fChildren.size())
		return nullptr;
	return fChildren[index];
}

BWindow* BView::Window() const
{
	if (fOffscreenHost != nullptr)
		return fOffscreenHost->Window();
	return fWindow;
}

BView* BView::FindView(const char* name) const
{
	if (name == nullptr)
		return nullptr;
	if (Name() != nullptr && strcmp(Name(), name) == 0)
		return const_cast<BView*>(this);
	for (BView* child : fChildren) {
		if (BView* found = child->FindView(name))
			return found;
	}
	return nullptr;
}

void BView::_Attach(BWindow* window)
{
	fWindow = window;
	fClipGeneration = 0;
	window->AddHandler(this);
	AttachedToWindow();
	for (size_t i = 0; i < fChildren.size(); i++)
		fChildren[i]->_Attach(window);
}

void BView::_CallAllAttached()
{
	for (size_t i = 0; i < fChildren.size(); i++)
		fChildren[i]->_CallAllAttached();
	AllAttached();
}

void BView::_CallAllDetached()
{
	DetachedFromWindow();
	for (size_t i = 0; i < fChildren.size(); i++)
		fChildren[i]->_CallAllDetached();
	AllDetached();
}

void BView::_Detach()
{
	for (BView* child : fChildren)
		child->_Detach();
	if (fWindow != nullptr) {
		fWindow->_ForgetView(this);
		fWindow->RemoveHandler(this);
	}
	fWindow = nullptr;
}

// #pragma mark - geometry

BRect BView::Bounds() const
{
	return BRect(0, 0, fFrame.Width(), fFrame.Height());
}

void BView::MoveTo(BPoint where)
{
	if (where == fFrame.LeftTop())
		return;
	BWindow* window = IsOffscreen() ? nullptr : fWindow;
	if (window != nullptr)
		Invalidate();
	fFrame.OffsetTo(where);
	if (window != nullptr) {
		window->fLayoutGeneration++;
		Invalidate();
	}
	if (fFlags & B_FRAME_EVENTS)
		FrameMoved(where);
}

void BView::ResizeTo(float width, float height)
{
	float dw = width - fFrame.Width();
	float dh = height - fFrame.Height();
	if (dw == 0 && dh == 0)
		return;
	BWindow* window = IsOffscreen() ? nullptr : fWindow;
	if (window != nullptr)
		Invalidate();
	fFrame.right = fFrame.left + width;
	fFrame.bottom = fFrame.top + height;
	for (BView* child : fChildren)
		child->_ParentResized(dw, dh);
	if (IsOffscreen()) {
		int32 w = std::min(Px(width) + 1, painter::kMaxSurfaceSide);
		int32 h = std::min(Px(height) + 1, painter::kMaxSurfaceSide);
		fFrame.right = fFrame.left + std::max(0, w - 1);
		fFrame.bottom = fFrame.top + std::max(0, h - 1);
		fOffscreenPixels.assign((size_t)std::max(0, w) * std::max(0, h), painter::Pack(fViewColor));
	}
	if (window != nullptr) {
		window->fLayoutGeneration++;
		Invalidate();
	}
	if (fFlags & B_FRAME_EVENTS)
		FrameResized(width, height);
}

// Applies the resizing mode after the parent grew by (dw, dh).
void BView::_ParentResized(float dw, float dh)
{
	uint32 l = (fResizingMode >> 12) & 0xf, t = (fResizingMode >> 8) & 0xf;
	uint32 r = (fResizingMode >> 4) & 0xf, b = fResizingMode & 0xf;
	auto shift = [](uint32 rule, uint32 farEdge, float delta) {
		if (rule == farEdge)
			return delta;
		if (rule == _VIEW_CENTER_)
			return delta / 2;
		return 0.0f;
	};
	BRect frame = fFrame;
	frame.left += shift(l, _VIEW_RIGHT_, dw);
	frame.right += shift(r, _VIEW_RIGHT_, dw);
	frame.top += shift(t, _VIEW_BOTTOM_, dh);
	frame.bottom += shift(b, _VIEW_BOTTOM_, dh);
	if (frame.LeftTop() != fFrame.LeftTop())
		MoveTo(frame.LeftTop());
	if (frame.Width() != fFrame.Width() || frame.Height() != fFrame.Height())
		ResizeTo(frame.Width(), frame.Height());
}

void BView::ConvertToParent(BPoint* point) const
{
	point->x += fFrame.left;
	point->y += fFrame.top;
}

BPoint BView::ConvertToParent(BPoint point) const
{
	ConvertToParent(&point);
	return point;
}

void BView::ConvertFromParent(BPoint* point) const
{
	point->x -= fFrame.left;
	point->y -= fFrame.top;
}

BPoint BView::ConvertFromParent(BPoint point) const
{
	ConvertFromParent(&point);
	return point;
}

BRect BView::ConvertToParent(BRect rect) const
{
	return rect.OffsetByCopy(fFrame.left, fFrame.top);
}

BRect BView::ConvertFromParent(BRect rect) const
{
	return rect.OffsetByCopy(-fFrame.left, -fFrame.top);
}

BPoint BView::ConvertToWindow(BPoint point) const
{
	if (fOffscreenHost != nullptr)
		return fOffscreenHost->ConvertToWindow(point);
	for (const BView* v = this; v != nullptr; v = v->fParent)
		v->ConvertToParent(&point);
	return point;
}

BPoint BView::ConvertFromWindow(BPoint point) const
{
	BPoint origin = ConvertToWindow(B_ORIGIN);
	return point - origin;
}

BRect BView::ConvertToWindow(BRect rect) const
{
	BPoint origin = ConvertToWindow(B_ORIGIN);
	return rect.OffsetByCopy(origin.x, origin.y);
}

void BView::ConvertToScreen(BPoint* point) const
{
	*point = ConvertToScreen(*point);
}

BPoint BView::ConvertToScreen(BPoint point) const
{
	BPoint p = ConvertToWindow(point);
	if (BWindow* window = Window())
		p += window->Frame().LeftTop();
	return p;
}

void BView::ConvertFromScreen(BPoint* point) const
{
	*point = ConvertFromScreen(*point);
}

BPoint BView::ConvertFromScreen(BPoint point) const
{
	if (BWindow* window = Window())
		point -= window->Frame().LeftTop();
	return ConvertFromWindow(point);
}

BRect BView::ConvertToScreen(BRect rect) const
{
	BPoint origin = ConvertToScreen(B_ORIGIN);
	return rect.OffsetByCopy(origin.x, origin.y);
}

void BView::Hide()
{
	if (fHideCount == 0 && fWindow != nullptr && !IsOffscreen()) {
		Invalidate();
		fWindow->fLayoutGeneration++;
		if (fWindow->fFocus == this)
			MakeFocus(false);
	}
	fHideCount++;
}

void BView::Show()
{
	if (fHideCount == 0)
		return;
	fHideCount--;
	if (fHideCount == 0 && fWindow != nullptr && !IsOffscreen()) {
		fWindow->fLayoutGeneration++;
		Invalidate();
	}
}

bool BView::IsHidden() const
{
	for (const BView* v = this; v != nullptr; v = v->fParent) {
		if (v->fHideCount > 0)
			return true;
	}
	return false;
}

// #pragma mark - state

#define RECORD_STATE(kindValue, field, value) \
	if (fPicture != nullptr) { \
		BPicture::Op op{}; \
		op.kind = BPicture::kindValue; \
		op.field = value; \
		fPicture->fOps.push_back(op); \
	}

void BView::SetViewColor(rgb_color color)
{
	fViewColor = color;
}

void BView::SetHighColor(rgb_color color)
{
	RECORD_STATE(OP_HIGH_COLOR, color, color)
	fHighColor = color;
}

void BView::SetLowColor(rgb_color color)
{
	RECORD_STATE(OP_LOW_COLOR, color, color)
	fLowColor = color;
}

void BView::SetDrawingMode(drawing_mode mode)
{
	RECORD_STATE(OP_DRAWING_MODE, mode, (int32)mode)
	fDrawingMode = mode;
}

void BView::MovePenTo(BPoint where)
{
	RECORD_STATE(OP_PEN, rect, BRect(where, where))
	fPen = where;
}

void BView::SetFont(const BFont* font, uint32 mask)
{
	if (font == nullptr)
		return;
	if (mask & B_FONT_FAMILY_AND_STYLE) {
		font_family family;
		font_style style;
		font->GetFamilyAndStyle(&family, &style);
		fFont.SetFamilyAndStyle(family, style);
	}
	if (mask & B_FONT_SIZE)
		fFont.SetSize(font->Size());
	RECORD_STATE(OP_FONT, font, fFont)
}

void BView::GetFont(BFont* font) const
{
	if (font != nullptr)
		*font = fFont;
}

void BView::SetFontSize(float size)
{
	BFont font(fFont);
	font.SetSize(size);
	SetFont(&font, B_FONT_SIZE);
}

float BView::StringWidth(const char* text) const
{
	return fFont.StringWidth(text);
}

float BView::StringWidth(const char* text, int32 length) const
{
	return fFont.StringWidth(text, length);
}

void BView::GetFontHeight(font_height* height) const
{
	fFont.GetHeight(height);
}

// #pragma mark - drawing

const BView::PixelClip& BView::_Clip() const
{
	if (IsOffscreen()) {
		fClip.originX = fClip.originY = 0;
		fClip.left = fClip.top = 0;
		fClip.right = Px(fFrame.Width());
		fClip.bottom = Px(fFrame.Height());
		return fClip;
	}
	if (fHasUpdateClip)
		return fUpdateClip;
	if (fWindow == nullptr) {
		fClip = PixelClip();
		return fClip;
	}
	if (fClipGeneration == fWindow->fLayoutGeneration)
		return fClip;
	PixelClip clip;
	float ox = 0, oy = 0;
	for (const BView* v = this; v != nullptr; v = v->fParent) {
		ox += v->fFrame.left;
		oy += v->fFrame.top;
	}
	clip.originX = Px(ox);
	clip.originY = Px(oy);
	clip.left = 0;
	clip.top = 0;
	clip.right = fWindow->fPixelWidth - 1;
	clip.bottom = fWindow->fPixelHeight - 1;
	// Each view in the chain limits the visible area to its own frame.
	float ax = ox, ay = oy;
	for (const BView* v = this; v != nullptr; v = v->fParent) {
		if (v->fHideCount > 0) {
			clip.right = clip.left - 1;
			break;
		}
		int32 l = Px(ax), t = Px(ay);
		clip.left = std::max(clip.left, l);
		clip.top = std::max(clip.top, t);
		clip.right = std::min(clip.right, l + Px(v->fFrame.Width()));
		clip.bottom = std::min(clip.bottom, t + Px(v->fFrame.Height()));
		// Step to the origin of v's parent.
		ax -= v->fFrame.left;
		ay -= v->fFrame.top;
	}
	fClip = clip;
	fClipGeneration = fWindow->fLayoutGeneration;
	return fClip;
}

uint32* BView::_Surface(int32* width, int32* height) const
{
	// Drawing reads and writes the window's pixels (or the buffer its lock guards).
	if (const BWindow* window = Window())
		AssertLocked(window);
	if (!IsOffscreen() && fWindow != nullptr)
		AssertDrawsHere(fWindow);
	if (IsOffscreen()) {
		*width = Px(fFrame.Width()) + 1;
		*height = Px(fFrame.Height()) + 1;
		return const_cast<uint32*>(fOffscreenPixels.data());
	}
	if (fWindow == nullptr)
		return nullptr;
	*width = fWindow->fPixelWidth;
	*height = fWindow->fPixelHeight;
	return fWindow->fPixels.data();
}

void BView::_MarkDirty(int32 left, int32 top, int32 right, int32 bottom) const
{
	if (!IsOffscreen() && fWindow != nullptr)
		fWindow->fDamage.Add(display::DamageRect{left, top, right, bottom});
}

// Marks what a painter wrote once the drawing call is done with it.
struct PaintedArea {
	const BView* view;
	const painter::Painter& painter;
	~PaintedArea()
	{
		const painter::Clip& touched = painter.Touched();
		view->_MarkDirty(touched.left, touched.top, touched.right, touched.bottom);
	}
};

#define VIEW_PAINTER(name, pat) \
	int32 surfaceWidth, surfaceHeight; \
	uint32* surface = _Surface(&surfaceWidth, &surfaceHeight); \
	if (surface == nullptr) \
		return; \
	const PixelClip& pixelClip = _Clip(); \
	if (pixelClip.left > pixelClip.right || pixelClip.top > pixelClip.bottom) \
		return; \
	const int32 ox = pixelClip.originX, oy = pixelClip.originY; \
	painter::Painter name(surface, surfaceWidth, \
		painter::Clip{pixelClip.left, pixelClip.top, pixelClip.right, pixelClip.bottom}, \
		fHighColor, fLowColor, fDrawingMode, pat); \
	PaintedArea name##Area{this, name};

#define RECORD_SHAPE(kindValue, r, patternArg) \
	if (fPicture != nullptr) { \
		BPicture::Op op{}; \
		op.kind = BPicture::kindValue; \
		op.rect = r; \
		op.pat = patternArg; \
		fPicture->fOps.push_back(op); \
		return; \
	}

// One-pixel columns and dots, drawn straight into the window's pixels: a view that draws a
// curve as a column per step redraws thousands of these, so the general painter's set-up
// would cost more than the pixels.
// Declines (returns false) for offscreen and detached views; the general painter takes those.
bool BView::_StrokeColumn(BPoint from, BPoint to)
{
	if (fWindow == nullptr || IsOffscreen())
		return false;
	AssertLocked(fWindow);
	const PixelClip& clip = fHasUpdateClip ? fUpdateClip
		: fClipGeneration == fWindow->fLayoutGeneration ? fClip : _Clip();
	int32 x = Px(from.x) + clip.originX;
	int32 y0 = Px(from.y) + clip.originY, y1 = Px(to.y) + clip.originY;
	if (y0 > y1)
		std::swap(y0, y1);
	y0 = std::max(y0, clip.top);
	y1 = std::min(y1, clip.bottom);
	if (x < clip.left || x > clip.right || y0 > y1)
		return true;
	fWindow->fDamage.Add(display::DamageRect{x, y0, x, y1});
	const uint32 color = painter::Pack(fHighColor);
	const size_t stride = (size_t)fWindow->fPixelWidth;
	uint32* pixel = fWindow->fPixels.data() + (size_t)y0 * stride + x;
	// Four rows a turn: the loop's own branch, not the stores, limits a one-row loop.
	int32 n = y1 - y0 + 1;
	for (; n >= 4; n -= 4, pixel += 4 * stride) {
		pixel[0] = color;
		pixel[stride] = color;
		pixel[2 * stride] = color;
		pixel[3 * stride] = color;
	}
	for (; n > 0; n--, pixel += stride)
		*pixel = color;
	return true;
}

void BView::StrokeLine(BPoint to, const pattern& p)
{
	StrokeLine(fPen, to, p);
}

void BView::StrokeLine(BPoint from, BPoint to, const pattern& p)
{
	if (fPicture != nullptr) {
		RECORD_SHAPE(OP_STROKE_LINE, BRect(from, to), p)
	}
	fPen = to;
	if (from.x == to.x && fDrawingMode == B_OP_COPY && IsSolidHigh(p) && _StrokeColumn(from, to))
		return;
	VIEW_PAINTER(painter, p)
	painter.Line(Px(from.x) + ox, Px(from.y) + oy, Px(to.x) + ox, Px(to.y) + oy);
}

void BView::StrokeRect(BRect rect, const pattern& p)
{
	RECORD_SHAPE(OP_STROKE_RECT, rect, p)
	if (!rect.IsValid())
		return;
	VIEW_PAINTER(painter, p)
	int32 l = Px(rect.left) + ox, t = Px(rect.top) + oy;
	int32 r = Px(rect.right) + ox, b = Px(rect.bottom) + oy;
	painter.Span(t, l, r);
	if (b != t)
		painter.Span(b, l, r);
	if (b - t >= 2) {
		painter.Column(l, t + 1, b - 1);
		if (r != l)
			painter.Column(r, t + 1, b - 1);
	}
}

void BView::FillRect(BRect rect, const pattern& p)
{
	RECORD_SHAPE(OP_FILL_RECT, rect, p)
	if (!rect.IsValid())
		return;
	VIEW_PAINTER(painter, p)
	int32 l = Px(rect.left) + ox, t = Px(rect.top) + oy;
	int32 r = Px(rect.right) + ox, b = Px(rect.bottom) + oy;
	t = std::max(t, pixelClip.top);
	b = std::min(b, pixelClip.bottom);
	for (int32 y = t; y <= b; y++)
		painter.Span(y, l, r);
}

namespace {

// Row spans of the ellipse inscribed in the inclusive pixel rectangle (l, t, r, b), for the rows
// first..last only (the rows a clip can show, plus one on each side for the outline test).
void EllipseSpans(int32 l, int32 t, int32 r, int32 b, int32 first, int32 last,
	std::vector<std::pair<int32, int32>>* spans)
{
	double cx = ((double)l + r) / 2.0, cy = ((double)t + b) / 2.0;
	double a = ((double)r - l) / 2.0 + 0.5, bb = ((double)b - t) / 2.0 + 0.5;
	spans->clear();
	for (int32 y = first; y <= last; y++) {
		double dy = (y - cy) / bb;
		double q = 1 - dy * dy;
		double hw = q > 0 ? a * std::sqrt(q) : 0;
		double left = std::ceil(cx - hw - 1e-9), right = std::floor(cx + hw + 1e-9);
		if (left > right) {
			left = std::floor(cx);
			right = std::ceil(cx);
		}
		spans->push_back({std::max((int32)left, l), std::min((int32)right, r)});
	}
}

}  // namespace

void BView::StrokeEllipse(BRect rect, const pattern& p)
{
	RECORD_SHAPE(OP_STROKE_ELLIPSE, rect, p)
	if (!rect.IsValid())
		return;
	VIEW_PAINTER(painter, p)
	int32 l = Px(rect.left) + ox, t = Px(rect.top) + oy;
	int32 r = Px(rect.right) + ox, b = Px(rect.bottom) + oy;
	int32 first = std::max(t, pixelClip.top - 1), last = std::min(b, pixelClip.bottom + 1);
	if (first > last)
		return;
	std::vector<std::pair<int32, int32>> spans;
	EllipseSpans(l, t, r, b, first, last, &spans);
	for (int32 y = first; y <= last; y++) {
		int32 i = y - first;
		auto [x0, x1] = spans[i];
		// A pixel is on the outline when a 4-neighbour lies outside the shape.
		int32 in0 = x1 + 1, in1 = x1 - 1;
		if (y != t && y != b && i > 0 && i + 1 < (int32)spans.size()) {
			in0 = std::max({x0 + 1, spans[i - 1].first, spans[i + 1].first});
			in1 = std::min({x1 - 1, spans[i - 1].second, spans[i + 1].second});
		} else if (y != t && y != b) {
			continue;  // a row outside the clip, computed only as a neighbour
		}
		if (in0 > in1) {
			painter.Span(y, x0, x1);
		} else {
			painter.Span(y, x0, in0 - 1);
			painter.Span(y, in1 + 1, x1);
		}
	}
}

void BView::StrokeEllipse(BPoint center, float xRadius, float yRadius, const pattern& p)
{
	StrokeEllipse(BRect(center.x - xRadius, center.y - yRadius, center.x + xRadius,
		center.y + yRadius), p);
}

void BView::FillEllipse(BRect rect, const pattern& p)
{
	RECORD_SHAPE(OP_FILL_ELLIPSE, rect, p)
	if (!rect.IsValid())
		return;
	VIEW_PAINTER(painter, p)
	int32 l = Px(rect.left) + ox, t = Px(rect.top) + oy;
	int32 r = Px(rect.right) + ox, b = Px(rect.bottom) + oy;
	int32 first = std::max(t, pixelClip.top), last = std::min(b, pixelClip.bottom);
	std::vector<std::pair<int32, int32>> spans;
	if (first <= last)
		EllipseSpans(l, t, r, b, first, last, &spans);
	for (int32 i = 0; i < (int32)spans.size(); i++)
		painter.Span(first + i, spans[i].first, spans[i].second);
}

void BView::FillEllipse(BPoint center, float xRadius, float yRadius, const pattern& p)
{
	FillEllipse(BRect(center.x - xRadius, center.y - yRadius, center.x + xRadius,
		center.y + yRadius), p);
}

void BView::DrawString(const char* text, escapement_delta* delta)
{
	DrawString(text, text != nullptr ? (int32)strlen(text) : 0, delta);
}

void BView::DrawString(const char* text, BPoint where, escapement_delta* delta)
{
	DrawString(text, text != nullptr ? (int32)strlen(text) : 0, where, delta);
}

void BView::DrawString(const char* text, int32 length, escapement_delta*)
{
	if (text == nullptr || length <= 0)
		return;
	length = (int32)strnlen(text, length);
	if (fPicture != nullptr) {
		BPicture::Op op{};
		op.kind = BPicture::OP_DRAW_STRING;
		op.text.assign(text, length);
		op.atPen = true;
		fPicture->fOps.push_back(op);
		return;
	}
	_DrawText(text, length, fPen);
}

void BView::DrawString(const char* text, int32 length, BPoint where, escapement_delta*)
{
	if (text == nullptr || length <= 0)
		return;
	length = (int32)strnlen(text, length);
	if (fPicture != nullptr) {
		BPicture::Op op{};
		op.kind = BPicture::OP_DRAW_STRING;
		op.text.assign(text, length);
		op.rect = BRect(where, where);
		op.atPen = false;
		fPicture->fOps.push_back(op);
		return;
	}
	_DrawText(text, length, where);
}

void BView::_DrawText(const char* text, int32 length, BPoint where)
{
	const font_internal::Face* face = fFont.Face();
	int32 surfaceWidth, surfaceHeight;
	uint32* surface = _Surface(&surfaceWidth, &surfaceHeight);
	const PixelClip& pixelClip = _Clip();
	bool visible = surface != nullptr && pixelClip.left <= pixelClip.right
		&& pixelClip.top <= pixelClip.bottom;
	if (!visible) {
		fPen = BPoint(where.x + fFont.StringWidth(text, length), where.y);
		return;
	}
	painter::Painter painter(surface, surfaceWidth,
		painter::Clip{pixelClip.left, pixelClip.top, pixelClip.right, pixelClip.bottom},
		fHighColor, fLowColor, fDrawingMode, B_SOLID_HIGH);
	PaintedArea painted{this, painter};
	int32 baseX = Px(where.x) + pixelClip.originX;
	int32 baseY = Px(where.y) + pixelClip.originY;
	int32 width = font_internal::ForEachGlyph(face, fFont.Size(), text, length,
		[&](const font_internal::Glyph& glyph, int32 pen) {
			int32 gx = baseX + pen + glyph.left;
			int32 gy = baseY - glyph.top;
			for (int32 row = 0; row < glyph.rows; row++) {
				int32 y = gy + row;
				if (y < pixelClip.top || y > pixelClip.bottom)
					continue;
				const uint8* cov = &glyph.coverage[(size_t)row * glyph.width];
				for (int32 col = 0; col < glyph.width; col++)
					painter.Coverage(gx + col, y, cov[col]);
			}
		});
	fPen = BPoint(where.x + width, where.y);
}

// #pragma mark - pictures

void BView::BeginPicture(BPicture* picture)
{
	if (picture == nullptr)
		return;
	picture->fOps.clear();
	fPicture = picture;
}

BPicture* BView::EndPicture()
{
	BPicture* picture = fPicture;
	fPicture = nullptr;
	return picture;
}

void BView::DrawPicture(const BPicture* picture, BPoint where)
{
	if (picture == nullptr)
		return;
	rgb_color high = fHighColor, low = fLowColor;
	drawing_mode mode = fDrawingMode;
	BPoint pen = fPen;
	BFont font = fFont;
	for (const BPicture::Op& op : picture->fOps) {
		BRect r = op.rect.OffsetByCopy(where.x, where.y);
		switch (op.kind) {
			case BPicture::OP_HIGH_COLOR: SetHighColor(op.color); break;
			case BPicture::OP_LOW_COLOR: SetLowColor(op.color); break;
			case BPicture::OP_DRAWING_MODE: SetDrawingMode((drawing_mode)op.mode); break;
			case BPicture::OP_FONT: SetFont(&op.font); break;
			case BPicture::OP_PEN: MovePenTo(r.LeftTop()); break;
			case BPicture::OP_STROKE_LINE: StrokeLine(r.LeftTop(), r.RightBottom(), op.pat); break;
			case BPicture::OP_STROKE_RECT: StrokeRect(r, op.pat); break;
			case BPicture::OP_FILL_RECT: FillRect(r, op.pat); break;
			case BPicture::OP_STROKE_ELLIPSE: StrokeEllipse(r, op.pat); break;
			case BPicture::OP_FILL_ELLIPSE: FillEllipse(r, op.pat); break;
			case BPicture::OP_DRAW_STRING:
				if (op.atPen)
					DrawString(op.text.c_str(), (int32)op.text.size());
				else
					DrawString(op.text.c_str(), (int32)op.text.size(), r.LeftTop());
				break;
		}
	}
	if (fPicture == nullptr) {
		fHighColor = high;
		fLowColor = low;
		fDrawingMode = mode;
		fPen = pen;
		fFont = font;
	}
}

// #pragma mark - offscreen

status_t BView::SetOffscreenHost(BView* host)
{
	if (host == this || (host != nullptr && (fWindow != nullptr || fParent != nullptr)))
		return B_BAD_VALUE;
	fOffscreenHost = host;
	if (host == nullptr) {
		fOffscreenPixels.clear();
		fOffscreenPixels.shrink_to_fit();
		return B_OK;
	}
	int32 w = Px(fFrame.Width()) + 1, h = Px(fFrame.Height()) + 1;
	if (w > painter::kMaxSurfaceSide || h > painter::kMaxSurfaceSide) {
		printf("BView::SetOffscreenHost: %d x %d pixels is too large for an offscreen view.\n",
			(int)w, (int)h);
		fOffscreenHost = nullptr;
		fOffscreenPixels.clear();
		return B_NO_MEMORY;
	}
	fOffscreenPixels.assign((size_t)std::max(0, w) * std::max(0, h), painter::Pack(fViewColor));
	return B_OK;
}

void BView::DrawOffscreenView(const BView* offscreen, BPoint where)
{
	if (offscreen == nullptr || !offscreen->IsOffscreen() || fPicture != nullptr)
		return;
	int32 surfaceWidth, surfaceHeight;
	uint32* surface = _Surface(&surfaceWidth, &surfaceHeight);
	if (surface == nullptr)
		return;
	const PixelClip& clip = _Clip();
	int32 srcW, srcH;
	const uint32* src = offscreen->_Surface(&srcW, &srcH);
	int32 dx = Px(where.x) + clip.originX, dy = Px(where.y) + clip.originY;
	int32 x0 = std::max(dx, clip.left), x1 = std::min(dx + srcW - 1, clip.right);
	int32 y0 = std::max(dy, clip.top), y1 = std::min(dy + srcH - 1, clip.bottom);
	if (x0 > x1 || y0 > y1)
		return;
	_MarkDirty(x0, y0, x1, y1);
	for (int32 y = y0; y <= y1; y++) {
		const uint32* s = src + (size_t)(y - dy) * srcW + (x0 - dx);
		std::copy(s, s + (x1 - x0 + 1), surface + (size_t)y * surfaceWidth + x0);
	}
}

// #pragma mark - updates, focus, pointer

void BView::Invalidate()
{
	Invalidate(Bounds());
}

void BView::Invalidate(BRect rect)
{
	if (IsOffscreen() || fWindow == nullptr || !rect.IsValid())
		return;
	BRect visible = ConvertToWindow(Bounds());
	for (const BView* v = fParent; v != nullptr; v = v->fParent)
		visible = visible & v->ConvertToWindow(v->Bounds());
	BRect area = ConvertToWindow(rect) & visible;
	if (area.IsValid())
		fWindow->_InvalidateWindowRect(area);
}

void BView::Sync() const
{
	if (BWindow* window = Window())
		window->Sync();
}

void BView::Flush() const
{
	if (BWindow* window = Window())
		window->Flush();
}

void BView::MakeFocus(bool focus)
{
	if (fWindow == nullptr || IsOffscreen())
		return;
	if (focus) {
		if (fWindow->fFocus == this)
			return;
		BView* previous = fWindow->fFocus;
		fWindow->fFocus = this;
		if (previous != nullptr)
			previous->MakeFocus(false);
	} else if (fWindow->fFocus == this) {
		fWindow->fFocus = nullptr;
	}
}

bool BView::IsFocus() const
{
	return fWindow != nullptr && !IsOffscreen() && fWindow->fFocus == this;
}

status_t BView::SetMouseEventMask(uint32 mask, uint32 options)
{
	if (fWindow == nullptr || IsOffscreen())
		return B_NO_INIT;
	fWindow->_SetMouseEventMask(this, mask, options);
	return B_OK;
}

void BView::GetMouse(BPoint* location, uint32* buttons, bool)
{
	BWindow* window = Window();
	if (location != nullptr)
		*location = window != nullptr ? ConvertFromWindow(window->fLastMouse) : BPoint();
	if (buttons != nullptr)
		*buttons = window != nullptr ? window->fLastButtons : 0;
}

#include "display/WindowAccess.h"

namespace display {

const uint32* ViewAccess::OffscreenPixels(const BView* view, int32* width, int32* height)
{
	return view->_Surface(width, height);
}

}  // namespace display
