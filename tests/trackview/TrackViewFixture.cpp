#include "TrackViewFixture.h"

#include <Font.h>
#include <View.h>

#include <cstdlib>
#include <filesystem>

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

void TrackViewTest::SetUp()
{
	// Runnable outside CTest too: the headless display and the offline audio device.
	setenv("KLAPO_DISPLAY", "headless", 0);
	setenv("KLAPO_AUDIO", "offline", 0);
	// The application object writes its settings file when it goes; keep that out of $HOME.
	char pattern[] = "/tmp/klapo-trackview-XXXXXX";
	ASSERT_NE(mkdtemp(pattern), nullptr);
	configDir = pattern;
	setenv("XDG_CONFIG_HOME", configDir.c_str(), 1);
	setenv("XDG_STATE_HOME", configDir.c_str(), 1);  // the autosave too

	app = new Klapo();
	for (Track& track : app->song.tracks)
		track.SetDefaults();

	window = new RecordingWindow(BRect(50, 100, 802, 315));
	view = new KlapoDataView(BRect(0, 0, 752, 52), "dataView", 0);
	second = new KlapoDataView(BRect(0, 110, 752, 162), "dataView", 1);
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
	delete app;
	std::error_code ignored;
	std::filesystem::remove_all(configDir, ignored);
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
