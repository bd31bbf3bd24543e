// Opens the program's controls on the real display for a look: a window with a two-state
// picture button, the micropulse slider (with the focus) and an option slider, the open panel
// on a folder, and optionally an alert ("controls_demo FOLDER [alert]"). Runs until closed.
#include <Alert.h>
#include <AppDefs.h>
#include <Application.h>
#include <FilePanel.h>
#include <Picture.h>
#include <PictureButton.h>
#include <View.h>
#include <Window.h>

#include "QEXFloatSlider.h"
#include "QEXSlider.h"

#include <cstring>
#include <thread>

namespace {

BPicture* RecordButton(BView* view, rgb_color ring, const char* text, float x)
{
	view->BeginPicture(new BPicture);
	view->SetHighColor(0, 0, 0);
	view->SetLowColor(0, 0, 0);
	view->FillRect(BRect(0, 0, 40, 30));
	view->SetHighColor(ring);
	view->StrokeEllipse(BRect(0, 0, 40, 30));
	view->StrokeEllipse(BRect(2, 2, 38, 28));
	view->SetHighColor(200, 200, 200);
	view->DrawString(text, BPoint(x, 18));
	return view->EndPicture();
}

// Closing the window ends the demo.
class DemoWindow : public BWindow {
public:
	using BWindow::BWindow;

	bool QuitRequested() override
	{
		be_app->PostMessage(B_QUIT_REQUESTED);
		return true;
	}
};

class DemoApp : public BApplication {
public:
	DemoApp(const char* folder, bool alert)
		: BApplication("application/x-vnd.klapo-controls-demo"), fFolder(folder), fAlert(alert)
	{
	}

	void ReadyToRun() override
	{
		BWindow* window = new DemoWindow(BRect(40, 40, 640, 140), "controls", B_TITLED_WINDOW,
			B_NOT_RESIZABLE | B_NOT_ZOOMABLE);
		window->Lock();
		BView* ground = new BView(window->Bounds(), "ground", B_FOLLOW_ALL_SIDES, B_WILL_DRAW);
		ground->SetViewColor(0, 0, 0);
		window->AddChild(ground);
		BView* scratch = new BView(BRect(0, 0, 40, 30), "temp", B_FOLLOW_NONE, B_WILL_DRAW);
		window->AddChild(scratch);
		BFont font;
		scratch->GetFont(&font);
		font.SetFamilyAndStyle("VAGRounded BT", "Regular");
		font.SetSize(10);
		scratch->SetFont(&font, B_FONT_ALL);
		BPicture* play = RecordButton(scratch, make_color(100, 255, 100), "play", 12);
		BPicture* stop = RecordButton(scratch, make_color(255, 0, 0), "stop", 11);
		window->RemoveChild(scratch);
		delete scratch;

		ground->AddChild(new BPictureButton(BRect(10, 15, 50, 45), "playButton", play, stop,
			new BMessage(four_char_code("play")), B_TWO_STATE_BUTTON));
		delete play;
		delete stop;
		QEXSlider* pulse = new QEXSlider(BRect(60, 10, 360, 30), "microPulseSlider",
			"micropulse speed: ", new BMessage(four_char_code("pulp")), 100, 1000);
		pulse->SetPosition(0.5f);
		ground->AddChild(pulse);
		QEXFloatSlider* range = new QEXFloatSlider(BRect(380, 10, 560, 30), "freqRangeSlider",
			"freq. offset range: +-0Hz-5000Hz", new BMessage(four_char_code("fqrn")), 0, 100);
		range->SetPosition(0.1f);
		ground->AddChild(range);
		QEXFloatSlider* gain = new QEXFloatSlider(BRect(380, 50, 560, 70), "gainSlider",
			"track gain: 0.0 - 1.0", new BMessage(four_char_code("tkgn")), 0, 100);
		gain->SetPosition(1.0f);
		ground->AddChild(gain);
		pulse->MakeFocus(true);
		window->Unlock();
		window->Show();

		fPanel = new BFilePanel(B_OPEN_PANEL);
		fPanel->SetPanelDirectory(fFolder);
		if (fPanel->Window()->Lock()) {
			fPanel->Window()->SetTitle("open a soundfile: ");
			fPanel->Window()->MoveTo(40, 200);
			fPanel->Window()->Unlock();
		}
		fPanel->Show();

		if (fAlert) {
			std::thread([] {
				BAlert* alert = new BAlert("can't load file",
					"i can't load that. is it a soundfile? is it too big?", "oki.", nullptr,
					nullptr, B_WIDTH_AS_USUAL, B_INFO_ALERT);
				if (alert->Lock()) {
					alert->MoveTo(480, 220);
					alert->Unlock();
				}
				alert->Go();
			}).detach();
		}
	}

private:
	const char* fFolder;
	bool fAlert;
	BFilePanel* fPanel = nullptr;
};

}  // namespace

int main(int argc, char** argv)
{
	DemoApp app(argc > 1 ? argv[1] : "/", argc > 2 && strcmp(argv[2], "alert") == 0);
	app.Run();
	return 0;
}
