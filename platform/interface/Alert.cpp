#include <Alert.h>

#include <AppDefs.h>
#include <ControlButton.h>
#include <LockRank.h>
#include <Messenger.h>
#include <View.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <vector>

// Go() waits on this; the alert fills it in when a button is pressed or when it goes away.
struct AlertWaiter {
	std::mutex mutex;
	std::condition_variable condition;
	bool done = false;
	int32 result = -1;

	void Finish(int32 index)
	{
		std::lock_guard<std::mutex> lock(mutex);
		if (done)
			return;
		done = true;
		result = index;
		condition.notify_all();
	}
};

namespace {

constexpr uint32 kPressMessage = four_char_code("alPr");
constexpr float kWidth = 310;
constexpr float kMargin = 10;
constexpr float kIconSize = 27;
constexpr float kButtonHeight = 20;
constexpr float kButtonSpacing = 8;
constexpr float kUsualButtonWidth = 60;

constexpr rgb_color kGround = {0, 0, 0, 0};
constexpr rgb_color kText = {200, 200, 200, 0};
constexpr rgb_color kIdle = {100, 255, 100, 0};
constexpr rgb_color kActive = {255, 0, 0, 0};

// Splits text into lines no wider than width, breaking at spaces (and at newlines).
std::vector<std::string> WrapText(const BFont& font, const std::string& text, float width)
{
	std::vector<std::string> lines;
	size_t start = 0;
	while (start <= text.size()) {
		size_t end = text.find('\n', start);
		std::string paragraph = text.substr(start, end == std::string::npos ? end : end - start);
		std::string line;
		size_t pos = 0;
		while (pos < paragraph.size()) {
			size_t space = paragraph.find(' ', pos);
			std::string word = paragraph.substr(pos, space == std::string::npos ? space : space - pos);
			std::string candidate = line.empty() ? word : line + " " + word;
			if (!line.empty() && font.StringWidth(candidate.c_str()) > width) {
				lines.push_back(line);
				line = word;
			} else {
				line = candidate;
			}
			if (space == std::string::npos)
				break;
			pos = space + 1;
		}
		lines.push_back(line);
		if (end == std::string::npos)
			break;
		start = end + 1;
	}
	return lines;
}

const char* IconGlyph(alert_type type)
{
	switch (type) {
		case B_INFO_ALERT: return "i";
		case B_IDEA_ALERT: return "?";
		case B_WARNING_ALERT: return "!";
		case B_STOP_ALERT: return "x";
		default: return nullptr;
	}
}

}  // namespace

// The alert's ground: icon and text, and the keys typed in the alert.
class AlertView : public BView {
public:
	AlertView(BRect frame, alert_type type, std::vector<std::string> lines, float textLeft,
		float lineHeight)
		:
		BView(frame, "alertView", B_FOLLOW_ALL_SIDES, B_WILL_DRAW | B_NAVIGABLE),
		fType(type),
		fLines(std::move(lines)),
		fTextLeft(textLeft),
		fLineHeight(lineHeight)
	{
		BFont font = ControlButton::ButtonFont();
		SetFont(&font, B_FONT_ALL);
		SetViewColor(kGround);
		SetLowColor(kGround);
	}

	void Draw(BRect) override
	{
		font_height height;
		GetFontHeight(&height);
		if (const char* glyph = IconGlyph(fType)) {
			BRect icon(kMargin, kMargin, kMargin + kIconSize - 1, kMargin + kIconSize - 1);
			SetHighColor(fType == B_STOP_ALERT || fType == B_WARNING_ALERT ? kActive : kIdle);
			StrokeEllipse(icon);
			StrokeEllipse(icon.InsetByCopy(2, 2));
			SetHighColor(kText);
			float x = std::floor(icon.left + (icon.Width() + 1 - StringWidth(glyph)) / 2);
			float y = std::floor(icon.top + (icon.Height() + 1 + height.ascent) / 2) - 1;
			DrawString(glyph, BPoint(x, y));
		}
		SetHighColor(kText);
		float y = kMargin + std::ceil(height.ascent);
		for (const std::string& line : fLines) {
			DrawString(line.c_str(), BPoint(fTextLeft, y));
			y += fLineHeight;
		}
	}

	void KeyDown(const char* bytes, int32 numBytes) override
	{
		BAlert* alert = dynamic_cast<BAlert*>(Window());
		if (numBytes == 1 && alert != nullptr && alert->HandleKey(bytes[0]))
			return;
		BView::KeyDown(bytes, numBytes);
	}

private:
	alert_type fType;
	std::vector<std::string> fLines;
	float fTextLeft;
	float fLineHeight;
};

BAlert::BAlert(const char* title, const char* text, const char* button1, const char* button2,
	const char* button3, button_width width, alert_type type)
	:
	BAlert(title, text, button1, button2, button3, width, B_EVEN_SPACING, type)
{
}

BAlert::BAlert(const char* title, const char* text, const char* button1, const char* button2,
	const char* button3, button_width width, button_spacing spacing, alert_type type)
	:
	BWindow(BRect(0, 0, kWidth, 100), title != nullptr ? title : "", B_TITLED_WINDOW,
		B_NOT_RESIZABLE | B_NOT_ZOOMABLE | B_NOT_MINIMIZABLE | B_NOT_CLOSABLE),
	fType(type),
	fButtonCount(0),
	fShortcuts{0, 0, 0},
	fView(nullptr),
	fWaiter(std::make_shared<AlertWaiter>())
{
	SetLockRank(kLockRankAlert, "alert");
	const char* const labels[3] = {button1, button2, button3};
	Init(text, labels, width, spacing, type);
}

void BAlert::Init(const char* text, const char* const labels[3], button_width width,
	button_spacing spacing, alert_type type)
{
	fText = text != nullptr ? text : "";
	for (int32 i = 0; i < 3 && labels[i] != nullptr && labels[i][0] != '\0'; i++)
		fButtonCount++;

	BFont font = ControlButton::ButtonFont();
	font_height height;
	font.GetHeight(&height);
	float lineHeight = std::ceil(height.ascent + height.descent + height.leading) + 2;
	float textLeft = IconGlyph(type) != nullptr ? kMargin + kIconSize + 8 : kMargin;
	std::vector<std::string> lines = WrapText(font, fText, kWidth - textLeft - kMargin);

	float textBottom = kMargin + lines.size() * lineHeight;
	if (IconGlyph(type) != nullptr)
		textBottom = std::max(textBottom, kMargin + kIconSize);
	float buttonTop = std::ceil(textBottom + 12);
	float windowHeight = buttonTop + kButtonHeight + kMargin;

	// Button widths: the usual width unless a label needs more; from the widest: all alike.
	float widths[3] = {0, 0, 0};
	float widest = 0;
	for (int32 i = 0; i < fButtonCount; i++) {
		widths[i] = ControlButton::WidthForLabel(labels[i]);
		if (width == B_WIDTH_AS_USUAL)
			widths[i] = std::max(widths[i], kUsualButtonWidth);
		widest = std::max(widest, widths[i]);
	}
	if (width == B_WIDTH_FROM_WIDEST) {
		for (int32 i = 0; i < fButtonCount; i++)
			widths[i] = widest;
	}
	// Buttons sit at the bottom right, the default (last) one rightmost; with offset spacing
	// the first one moves to the left edge.
	float right = kWidth - kMargin;
	for (int32 i = fButtonCount - 1; i >= 0; i--) {
		float left = right - widths[i] + 1;
		if (i == 0 && spacing == B_OFFSET_SPACING && fButtonCount > 1)
			left = kMargin;
		fButtonFrames[i] = BRect(left, buttonTop, left + widths[i] - 1,
			buttonTop + kButtonHeight - 1);
		right = left - kButtonSpacing - 1;
	}

	Lock();
	ResizeTo(kWidth, windowHeight);
	// Centred on the usual 1024 x 768 area.
	MoveTo(std::floor((1024 - kWidth) / 2), std::floor((768 - windowHeight) / 3));
	fView = new AlertView(Bounds(), type, lines, textLeft, lineHeight);
	AddChild(fView);
	for (int32 i = 0; i < fButtonCount; i++) {
		BMessage* message = new BMessage(kPressMessage);
		message->AddInt32("index", i);
		ControlButton* button = new ControlButton(fButtonFrames[i], "alertButton", labels[i],
			message);
		button->SetDefault(i == fButtonCount - 1);
		fView->AddChild(button);
	}
	fView->MakeFocus(true);
	Unlock();
	// A new looper stays locked by the thread that made it until it runs; let go of that lock
	// so that Go() may be called from any thread.
	if (IsLocked())
		Unlock();
}

BAlert::~BAlert()
{
	// Closed without a button: Go() returns -1.
	fWaiter->Finish(-1);
}

int32 BAlert::Go()
{
	std::shared_ptr<AlertWaiter> waiter = fWaiter;
	if (fButtonCount == 0) {
		Lock();
		Quit();
		return -1;
	}
	// Waiting on a looper's thread holds that looper up: a quit asked of it (a signal, its
	// main window closed) dismisses the alert, so that the loop gets to the request at once.
	BLooper* caller = BLooper::LooperForThread(find_thread(nullptr));
	BMessenger self(this);
	auto dismiss = [self] { self.SendMessage(B_QUIT_REQUESTED); };
	bool quitWaiting = caller != nullptr && caller->SetQuitRequestedHook(dismiss);
	Show();
	if (quitWaiting)
		dismiss();
	{
		std::unique_lock<std::mutex> lock(waiter->mutex);
		waiter->condition.wait(lock, [&] { return waiter->done; });
	}
	if (caller != nullptr)
		caller->SetQuitRequestedHook(nullptr);
	return waiter->result;
}

void BAlert::SetShortcut(int32 index, char key)
{
	if (index >= 0 && index < 3)
		fShortcuts[index] = key;
}

char BAlert::Shortcut(int32 index) const
{
	return index >= 0 && index < 3 ? fShortcuts[index] : 0;
}

BRect BAlert::ButtonFrame(int32 index) const
{
	if (index < 0 || index >= fButtonCount)
		return BRect();
	return fButtonFrames[index];
}

bool BAlert::HandleKey(char key)
{
	if (fButtonCount == 0)
		return false;
	for (int32 i = 0; i < fButtonCount; i++) {
		if (fShortcuts[i] != 0 && fShortcuts[i] == key) {
			Press(i);
			return true;
		}
	}
	if (key == B_ENTER) {
		Press(fButtonCount - 1);
		return true;
	}
	return false;
}

void BAlert::Press(int32 index)
{
	if (index < 0 || index >= fButtonCount || fWaiter->done)
		return;
	fWaiter->Finish(index);
	Quit();
}

void BAlert::MessageReceived(BMessage* message)
{
	if (message->what == kPressMessage) {
		int32 index = -1;
		if (message->FindInt32("index", &index) == B_OK)
			Press(index);
		return;
	}
	BWindow::MessageReceived(message);
}

bool BAlert::QuitRequested()
{
	// The close button (where the window manager offers one) dismisses the alert.
	return true;
}
