// A plain window for the SDL display test, driven line by line on standard input:
//   frame   prints "frame=left,top,right,bottom" (the window's Frame(), screen coordinates)
//   hide    hides the window, prints "ok"
//   show    shows it again, prints "ok"
//   quit    prints the frame as above and quits the application the usual way
// End of input quits as well. Started as: sdl_display_probe --at X Y
#include <AppDefs.h>
#include <Application.h>
#include <View.h>
#include <Window.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

const rgb_color kTeal = {0, 128, 128, 0};

class ProbeWindow : public BWindow {
public:
	explicit ProbeWindow(BRect frame)
		: BWindow(frame, "SdlDisplayProbe", B_TITLED_WINDOW, B_NOT_RESIZABLE | B_NOT_ZOOMABLE)
	{
		BView* fill = new BView(Bounds(), "fill", B_FOLLOW_ALL_SIDES, B_WILL_DRAW);
		fill->SetViewColor(kTeal);
		AddChild(fill);
	}
};

// Reader thread: one reply line per command, flushed at once (the test waits for it).
void PrintFrame(BWindow* window)
{
	BRect frame;
	if (window->Lock()) {
		frame = window->Frame();
		window->Unlock();
	}
	printf("frame=%.0f,%.0f,%.0f,%.0f\n", frame.left, frame.top, frame.right, frame.bottom);
	fflush(stdout);
}

// Reader thread: carries out commands until "quit" or the end of input.
void ReadCommands(BWindow* window)
{
	char line[64];
	while (fgets(line, sizeof(line), stdin) != nullptr) {
		line[strcspn(line, "\r\n")] = '\0';
		std::string command = line;
		if (command == "frame") {
			PrintFrame(window);
		} else if (command == "hide" || command == "show") {
			if (command == "hide")
				window->Hide();
			else
				window->Show();
			printf("ok\n");
			fflush(stdout);
		} else if (command == "quit") {
			PrintFrame(window);
			break;
		} else {
			printf("unknown command \"%s\"\n", line);
			fflush(stdout);
		}
	}
	be_app->PostMessage(B_QUIT_REQUESTED);
}

class ProbeApp : public BApplication {
public:
	explicit ProbeApp(BRect frame)
		: BApplication("application/x-vnd.klapo-sdl-probe"), fFrame(frame) {}

	// Application thread.
	void ReadyToRun() override
	{
		fWindow = new ProbeWindow(fFrame);
		fWindow->Show();
		std::thread(ReadCommands, fWindow).detach();
	}

private:
	BRect fFrame;
	BWindow* fWindow = nullptr;
};

}  // namespace

int main(int argc, char** argv)
{
	BRect frame(0, 0, 199, 119);
	for (int i = 1; i < argc; i++) {
		if (strcmp(argv[i], "--at") == 0 && i + 2 < argc) {
			float x = (float)atof(argv[i + 1]), y = (float)atof(argv[i + 2]);
			frame.OffsetTo(x, y);
			i += 2;
		}
	}
	ProbeApp app(frame);
	app.Run();
	// The reader thread may still wait for input and holds the window pointer: end here,
	// without running destructors under it.
	fflush(stdout);
	_exit(0);
}
