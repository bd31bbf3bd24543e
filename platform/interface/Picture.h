// A recorded sequence of drawing calls, replayed by BView::DrawPicture at an origin.
#pragma once

#include <Font.h>
#include <GraphicsDefs.h>
#include <Rect.h>
#include <SupportDefs.h>

#include <string>
#include <vector>

class BView;

// Owned by one thread at a time (the window thread that records or draws it).
class BPicture {
public:
	BPicture();
	BPicture(const BPicture& other);
	BPicture& operator=(const BPicture& other);
	virtual ~BPicture();

	// Number of recorded operations (for tests and diagnostics).
	int32 CountOperations() const { return (int32)fOps.size(); }
	bool IsEmpty() const { return fOps.empty(); }

private:
	friend class BView;

	enum OpKind {
		OP_HIGH_COLOR, OP_LOW_COLOR, OP_DRAWING_MODE, OP_FONT, OP_PEN,
		OP_STROKE_LINE, OP_STROKE_RECT, OP_FILL_RECT, OP_STROKE_ELLIPSE, OP_FILL_ELLIPSE,
		OP_DRAW_STRING,
	};
	struct Op {
		OpKind kind;
		BRect rect;        // shapes; for lines left-top / right-bottom are the two ends
		rgb_color color;   // colours
		pattern pat;       // shapes
		int32 mode;        // drawing mode
		BFont font;        // font changes
		std::string text;  // strings
		bool atPen;        // strings drawn at the pen
	};
	std::vector<Op> fOps;
};
