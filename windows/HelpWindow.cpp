#include "HelpWindow.h"

#include <AppDefs.h>
#include <Font.h>
#include <InterfaceDefs.h>
#include <Message.h>

#include <algorithm>
#include <cmath>

#include "HelpText.h"
#include "WindowKeys.h"

namespace {

const rgb_color kBlack = {0, 0, 0, 0};
const rgb_color kGrey = {200, 200, 200, 0};
const rgb_color kGreen = {100, 255, 100, 0};

constexpr float kMargin = 10;
constexpr float kColumnGap = 16;
constexpr float kWheelLines = 3;

}  // namespace

HelpView::HelpView(BRect frame)
	: BView(frame, "helpView", B_FOLLOW_ALL_SIDES, B_WILL_DRAW)
{
}

void HelpView::AttachedToWindow()
{
	BFont font;
	GetFont(&font);
	font.SetFamilyAndStyle("VAGRounded BT", "Regular");
	font.SetSize(10);
	SetFont(&font, B_FONT_ALL);
	SetViewColor(kBlack);
	SetLowColor(kBlack);
	Layout();
}

void HelpView::SetBindings(const std::vector<std::pair<std::string, std::string>>& bindings)
{
	fBindings = bindings;
	if (Window() != nullptr) {
		Layout();
		Invalidate();
	}
}

// Breaks every table into lines: a heading line, then each row with its "does" text wrapped to
// the width left of the second column. The MIDI bindings come last, as one more table.
void HelpView::Layout()
{
	fLines.clear();
	size_t count = 0;
	const HelpTable* tables = HelpTables(&count);
	struct Block {
		std::string heading;
		std::vector<std::pair<std::string, std::string>> rows;
	};
	std::vector<Block> blocks;
	for (size_t t = 0; t < count; t++) {
		Block block{tables[t].heading, {}};
		for (size_t r = 0; r < tables[t].count; r++)
			block.rows.emplace_back(tables[t].rows[r].what, tables[t].rows[r].does);
		blocks.push_back(std::move(block));
	}
	if (!fBindings.empty())
		blocks.push_back(Block{"MIDI learn: the knobs bound (Ctrl+L learns more)", fBindings});
	// The second column starts right of the longest key or action.
	float widest = 0;
	for (const Block& block : blocks) {
		for (const auto& row : block.rows)
			widest = std::max(widest, StringWidth(row.first.c_str()));
	}
	fDoesLeft = std::ceil(kMargin + widest + kColumnGap);
	const float width = Bounds().Width() - fDoesLeft - kMargin;
	for (size_t t = 0; t < blocks.size(); t++) {
		if (t > 0)
			fLines.push_back(Line{"", "", false});
		fLines.push_back(Line{blocks[t].heading, "", true});
		for (const auto& row : blocks[t].rows) {
			std::string rest = row.second;
			std::string what = row.first;
			while (!rest.empty()) {
				size_t cut = rest.size();
				while (StringWidth(rest.c_str(), (int32)cut) > width) {
					const size_t space = rest.rfind(' ', cut - 1);
					if (space == std::string::npos || space == 0)
						break;
					cut = space;
				}
				fLines.push_back(Line{what, rest.substr(0, cut), false});
				what.clear();
				rest = cut < rest.size() ? rest.substr(cut + 1) : "";
			}
		}
	}
	fHeight = kMargin * 2 + kLineHeight * (float)fLines.size();
	fTop = std::min(fTop, MaxTop());
}

float HelpView::MaxTop() const
{
	return std::max(0.0f, fHeight - (Bounds().Height() + 1));
}

void HelpView::ScrollText(float dy)
{
	const float top = std::clamp(fTop + dy, 0.0f, MaxTop());
	if (top == fTop)
		return;
	fTop = top;
	Invalidate();
}

void HelpView::Draw(BRect)
{
	const BRect bounds = Bounds();
	float baseline = kMargin + 10 - fTop;
	for (const Line& line : fLines) {
		if (baseline > -kLineHeight && baseline < bounds.bottom + kLineHeight) {
			SetHighColor(line.heading ? kGreen : kGrey);
			DrawString(line.what.c_str(), BPoint(kMargin, baseline));
			if (!line.does.empty())
				DrawString(line.does.c_str(), BPoint(fDoesLeft, baseline));
		}
		baseline += kLineHeight;
	}
	// Where the shown part lies in the whole text, when it does not fit.
	if (MaxTop() > 0) {
		const float span = bounds.Height();
		const float top = span * fTop / fHeight;
		const float bottom = span * std::min(1.0f, (fTop + span) / fHeight);
		SetHighColor(kGreen);
		StrokeLine(BPoint(bounds.right - 2, top), BPoint(bounds.right - 2, bottom));
	}
}

void HelpView::KeyDown(const char* bytes, int32 numBytes)
{
	if (bytes == nullptr || numBytes < 1)
		return;
	const float page = Bounds().Height() + 1 - kLineHeight;
	switch (bytes[0]) {
		case B_UP_ARROW: ScrollText(-kLineHeight); break;
		case B_DOWN_ARROW: ScrollText(kLineHeight); break;
		case B_PAGE_UP: ScrollText(-page); break;
		case B_PAGE_DOWN: ScrollText(page); break;
		case B_HOME: ScrollText(-fHeight); break;
		case B_END: ScrollText(fHeight); break;
		case B_ESCAPE:
			if (Window() != nullptr)
				Window()->Hide();
			break;
		default: break;
	}
}

HelpWindow::HelpWindow(BPoint leftTop)
	: BWindow(BRect(leftTop.x, leftTop.y, leftTop.x + kWidth, leftTop.y + kHeight),
		"Klapo help", B_TITLED_WINDOW,
		B_NOT_RESIZABLE | B_NOT_ZOOMABLE | B_ASYNCHRONOUS_CONTROLS, B_CURRENT_WORKSPACE),
	  fView(nullptr)
{
	fView = new HelpView(Bounds());
	AddChild(fView);
	fView->MakeFocus(true);
	AddHistoryShortcuts(this);
}

void HelpWindow::MessageReceived(BMessage* message)
{
	switch (message->what) {
		case B_MOUSE_WHEEL_CHANGED: {
			float delta = 0;
			if (message->FindFloat("be:wheel_delta_y", &delta) == B_OK && delta == delta)
				fView->ScrollText(delta * kWheelLines * HelpView::kLineHeight);
			break;
		}
		default:
			BWindow::MessageReceived(message);
			break;
	}
}

void HelpWindow::DispatchMessage(BMessage* message, BHandler* target)
{
	if (IsHelpKey(message)) {
		Hide();
		return;
	}
	BWindow::DispatchMessage(message, target);
}

bool HelpWindow::QuitRequested()
{
	if (!IsHidden())
		Hide();
	return false;
}
