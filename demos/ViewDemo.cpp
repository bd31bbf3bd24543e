// Opens a window with the drawing primitives, text, a picture button and a slider, on the
// display back end in use (SDL unless KLAPO_DISPLAY=headless).
//   viewdemo [--quit-after SECONDS | --quit-at-eof] [--at X Y]
// With --quit-after it quits after that long, with --quit-at-eof once its standard input ends
// (a test that drives the window closes it when it is done); either way it prints the window's
// frame (screen coordinates of the content area) just before quitting, for checking where the
// window manager put it.
#include <AppDefs.h>
#include <Application.h>
#include <Font.h>
#include <Message.h>
#include <MessageRunner.h>
#include <Picture.h>
#include <PictureButton.h>
#include <Slider.h>
#include <View.h>
#include <Window.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <unistd.h>

namespace {

constexpr uint32 kQuitCode = four_char_code("dmQt");

const rgb_color kBlack = {0, 0, 0, 0};
const rgb_color kGrey = {200, 200, 200, 0};
const rgb_color kLightGreen = {100, 255, 100, 0};
const rgb_color kRed = {255, 0, 0, 0};
const rgb_color kBlue = {0, 0, 255, 0};
const rgb_color kDarkBlue = {0, 0, 200, 0};

class ShapesView : public BView {
public:
	explicit ShapesView(BRect frame) : BView(frame, "shapes", B_FOLLOW_ALL_SIDES, B_WILL_DRAW) {}

	void AttachedToWindow() override
	{
		BFont font;
		font.SetFamilyAndStyle("VAGRounded BT", "Regular");
		font.SetSize(10);
		SetFont(&font, B_FONT_ALL);
		SetViewColor(kBlack);
		SetLowColor(kBlack);
	}

	void Draw(BRect) override
	{
		SetHighColor(kBlue);
		StrokeRect(BRect(10, 10, 190, 70));
		SetHighColor(kDarkBlue);
		for (int x = 20; x < 180; x += 3)
			StrokeLine(BPoint(x, 25), BPoint(x, 55));
		SetDrawingMode(B_OP_ADD);
		SetHighColor(kRed);
		FillRect(BRect(60, 30, 120, 50));  // red added over the blue bars: magenta
		SetDrawingMode(B_OP_COPY);
		SetHighColor(255, 255, 0);
		for (int x = 20; x < 180; x++)
			StrokeLine(BPoint(x, 40 + (x % 20) - 10), BPoint(x, 40 + (x % 20) - 10));
		SetHighColor(kLightGreen);
		StrokeEllipse(BRect(210, 10, 300, 70));
		StrokeEllipse(BRect(212, 12, 298, 68));
		SetHighColor(kRed);
		FillEllipse(BRect(320, 20, 360, 60));
		SetHighColor(kGrey);
		StrokeLine(BPoint(10, 80), BPoint(380, 80));
		DrawString("events  pan  gain  freq.  load  clear  mute", BPoint(10, 96));
		DrawString("next to it: ", BPoint(10, 112));
		DrawString("the pen moved on");
	}
};

BPicture* ButtonPicture(BView* scratch, rgb_color ring, const char* word, BPoint at)
{
	BPicture* picture = new BPicture;
	scratch->BeginPicture(picture);
	scratch->SetHighColor(kBlack);
	scratch->SetLowColor(kBlack);
	scratch->FillRect(BRect(0, 0, 40, 30));
	scratch->SetHighColor(ring);
	scratch->StrokeEllipse(BRect(0, 0, 40, 30));
	scratch->StrokeEllipse(BRect(2, 2, 38, 28));
	scratch->SetHighColor(kGrey);
	scratch->DrawString(word, at);
	return scratch->EndPicture();
}

class DemoWindow : public BWindow {
public:
	explicit DemoWindow(BRect frame)
		: BWindow(frame, "viewdemo", B_TITLED_WINDOW, B_NOT_RESIZABLE | B_NOT_ZOOMABLE)
	{
		Lock();
		ShapesView* shapes = new ShapesView(Bounds());
		AddChild(shapes);

		BView* scratch = new BView(BRect(0, 0, 40, 30), "temp", B_FOLLOW_NONE, B_WILL_DRAW);
		AddChild(scratch);
		BFont font;
		scratch->GetFont(&font);
		font.SetFamilyAndStyle("VAGRounded BT", "Regular");
		font.SetSize(10);
		scratch->SetFont(&font, B_FONT_ALL);
		BPicture* play = ButtonPicture(scratch, kLightGreen, "play", BPoint(12, 18));
		BPicture* stop = ButtonPicture(scratch, kRed, "stop", BPoint(11, 18));
		RemoveChild(scratch);
		delete scratch;

		BPictureButton* button = new BPictureButton(BRect(10, 130, 50, 160), "playButton", play,
			stop, new BMessage(four_char_code("play")), B_TWO_STATE_BUTTON);
		shapes->AddChild(button);
		delete play;
		delete stop;

		BSlider* slider = new BSlider(BRect(70, 130, 370, 150), "slider", "micropulse speed: ",
			new BMessage(four_char_code("pulp")), 100, 1000);
		slider->SetModificationMessage(new BMessage(four_char_code("pulp")));
		slider->SetPosition(0.5);
		shapes->AddChild(slider);
		Unlock();
	}

	bool QuitRequested() override
	{
		be_app->PostMessage(B_QUIT_REQUESTED);
		return true;
	}
};

class DemoApp : public BApplication {
public:
	DemoApp(BRect frame, double quitAfter, bool quitAtEof)
		:
		BApplication("application/x-vnd.klapo-viewdemo"),
		fFrame(frame),
		fQuitAfter(quitAfter),
		fQuitAtEof(quitAtEof)
	{
	}

	void ReadyToRun() override
	{
		fWindow = new DemoWindow(fFrame);
		fWindow->Show();
		if (fQuitAfter > 0) {
			BMessage quit(kQuitCode);
			fRunner = new BMessageRunner(BMessenger(this), &quit, (bigtime_t)(fQuitAfter * 1e6), 1);
		}
		if (fQuitAtEof)
			std::thread(WaitForEndOfInput, BMessenger(this)).detach();
	}

	void MessageReceived(BMessage* message) override
	{
		if (message->what == kQuitCode) {
			if (fWindow->Lock()) {
				BRect frame = fWindow->Frame();
				printf("frame=%.0f,%.0f,%.0f,%.0f\n", frame.left, frame.top, frame.right,
					frame.bottom);
				fflush(stdout);
				fWindow->Unlock();
			}
			PostMessage(B_QUIT_REQUESTED);
			return;
		}
		BApplication::MessageReceived(message);
	}

	~DemoApp() override { delete fRunner; }

private:
	// Reader thread: whatever comes in is ignored; its end asks for the quit.
	static void WaitForEndOfInput(BMessenger app)
	{
		char buffer[256];
		while (read(STDIN_FILENO, buffer, sizeof(buffer)) > 0) {
		}
		app.SendMessage(kQuitCode);
	}

	BRect fFrame;
	double fQuitAfter;
	bool fQuitAtEof;
	DemoWindow* fWindow = nullptr;
	BMessageRunner* fRunner = nullptr;
};

}  // namespace

int main(int argc, char** argv)
{
	double quitAfter = 0;
	bool quitAtEof = false;
	BRect frame(50, 100, 430, 270);
	for (int i = 1; i < argc; i++) {
		if (strcmp(argv[i], "--quit-after") == 0 && i + 1 < argc)
			quitAfter = atof(argv[++i]);
		else if (strcmp(argv[i], "--quit-at-eof") == 0)
			quitAtEof = true;
		else if (strcmp(argv[i], "--at") == 0 && i + 2 < argc) {
			float x = (float)atof(argv[++i]), y = (float)atof(argv[++i]);
			frame.OffsetTo(x, y);
		}
	}
	DemoApp app(frame, quitAfter, quitAtEof);
	app.Run();
	// The reader thread may still wait for input (the window was closed instead): end here,
	// without running destructors under it.
	fflush(stdout);
	_exit(0);
}
