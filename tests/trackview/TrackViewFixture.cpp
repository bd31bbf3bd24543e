#include "TrackViewFixture.h"

#include <Font.h>
#include <View.h>

#include <cstdlib>

#include "display/headless/HeadlessDisplay.h"

namespace tvtest {

RecordingWindow::RecordingWindow(BRect frame)
	:
	BWindow(frame, "track view test", B_TITLED_WINDOW, B_NOT_RESIZABLE)
{
}

void RecordingWindow::MessageReceived(BMessage* message)
{
	{
		std::lock_guard<std::mutex> hold(fLock);
		fReceived.push_back(*message);
	}
	BWindow::MessageReceived(message);
}

std::vector<BMessage> RecordingWindow::Received()
{
	std::lock_guard<std::mutex> hold(fLock);
	return fReceived;
}

void RecordingHost::SetActiveSound(int16 which)
{
	if (which >= 0 && which < kTrackCount)
		fActive = which;
}

status_t RecordingHost::PostCommand(BMessage* message)
{
	std::lock_guard<std::mutex> hold(fLock);
	fCommands.push_back(message->what);
	return B_OK;
}

std::vector<uint32> RecordingHost::Commands()
{
	std::lock_guard<std::mutex> hold(fLock);
	return fCommands;
}

void TrackViewTest::SetUp()
{
	// Runnable outside CTest too: the headless display.
	setenv("KLAPO_DISPLAY", "headless", 0);

	window = new RecordingWindow(BRect(50, 100, 802, 315));
	view = new KlapoDataView(BRect(0, 0, 752, 52), "dataView", 0, *song, host);
	second = new KlapoDataView(BRect(0, 110, 752, 162), "dataView", 1, *song, host);
	for (KlapoDataView* v : {view, second}) {
		v->SetViewColor(0, 0, 0);
		v->SetLowColor(0, 0, 0);
		window->AddChild(v);
		v->SetName("empty");
	}
	ASSERT_TRUE(testsupport::ShowAndWait(window));
	Locked([&] { view->MakeFocus(true); });
}

void TrackViewTest::TearDown()
{
	if (window != nullptr)
		testsupport::QuitWindow(window);
}

void TrackViewTest::Locked(const std::function<void()>& fn)
{
	ASSERT_TRUE(testsupport::WithLock(window, fn));
}

void TrackViewTest::Redraw()
{
	Locked([&] { view->Draw(view->Bounds()); });
}

void TrackViewTest::Press(BPoint where, uint32 modifiers)
{
	ASSERT_EQ(headless::MouseDown(view, where, B_PRIMARY_MOUSE_BUTTON, modifiers), B_OK);
	ASSERT_EQ(headless::WaitIdle(window), B_OK);
}

void TrackViewTest::Move(BPoint where)
{
	ASSERT_EQ(headless::MouseMove(view, where, B_PRIMARY_MOUSE_BUTTON), B_OK);
	ASSERT_EQ(headless::WaitIdle(window), B_OK);
}

void TrackViewTest::Release(BPoint where)
{
	ASSERT_EQ(headless::MouseUp(view, where), B_OK);
	ASSERT_EQ(headless::WaitIdle(window), B_OK);
}

void TrackViewTest::Key(const char* bytes, uint32 modifiers)
{
	ASSERT_EQ(headless::KeyPress(window, bytes, modifiers), B_OK);
	ASSERT_EQ(headless::WaitIdle(window), B_OK);
}

void TrackViewTest::Send(uint32 what, KlapoDataView* target)
{
	BMessage message(what);
	Send(&message, target);
}

void TrackViewTest::Send(BMessage* message, KlapoDataView* target)
{
	ASSERT_EQ(window->PostMessage(message, target != nullptr ? target : view), B_OK);
	ASSERT_EQ(headless::WaitIdle(window), B_OK);
}

headless::Image TrackViewTest::Column(int32 x)
{
	headless::Image image;
	BRect bounds;
	Locked([&] { bounds = view->Bounds(); });
	EXPECT_EQ(headless::ReadPixels(view, BRect(x, 0, x, bounds.bottom), &image), B_OK);
	return image;
}

headless::Image TrackViewTest::Area(BRect rect)
{
	headless::Image image;
	EXPECT_EQ(headless::ReadPixels(view, rect, &image), B_OK);
	return image;
}

headless::Image TrackViewTest::DefaultColumn(bool zoomed)
{
	const int32 bottom = zoomed ? 102 : 52;
	headless::Image column = testsupport::SolidImage(1, bottom + 1, kBlack);
	column.Set(0, 0, kBlue);
	column.Set(0, bottom, kBlue);
	column.Set(0, zoomed ? 51 : 26, kPurple);
	return column;
}

headless::Image TrackViewTest::RenderedText(const char* text, BPoint origin, rgb_color color)
{
	headless::Image image;
	BRect bounds;
	Locked([&] { bounds = view->Bounds(); });
	BView reference(bounds, "reference", B_FOLLOW_NONE, B_WILL_DRAW);
	reference.SetViewColor(0, 0, 0);
	Locked([&] {
		reference.SetOffscreenHost(view);
		BFont font;
		view->GetFont(&font);
		reference.SetFont(&font);
		reference.SetHighColor(color);
		reference.SetLowColor(0, 0, 0);
		reference.DrawString(text, origin);
	});
	EXPECT_EQ(headless::ReadPixels(&reference, bounds, &image), B_OK);
	Locked([&] { reference.SetOffscreenHost(nullptr); });
	return image;
}

}  // namespace tvtest
