// The SDL display under a real X server with a window manager (Xvfb + openbox): the demo
// window is shown where it was asked to be, its pixels reach the screen, and clicks and drags
// reach its controls (also outside the window). A window's frame is its content area whatever
// the decorations: hidden and shown again, moved by the window manager or dragged by its title
// bar, and reopened at the frame it reported, it stays where its content was.
#include <gtest/gtest.h>

#include <OS.h>
#include <Rect.h>

#include "CoverWindow.h"
#include "ManagerReady.h"
#include "WaitFor.h"

#include <cstdio>
#include <fcntl.h>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

// Frames and points as a failure shows them (found by gtest next to the types).
static void PrintTo(const BPoint& p, std::ostream* out)
{
	*out << "(" << p.x << ", " << p.y << ")";
}

static void PrintTo(const BRect& r, std::ostream* out)
{
	*out << "(" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << ")";
}

namespace {

// The X display of this test's own server, picked in SetUp.
std::string gDisplay;

// `passFd`, when not -1, is handed to the child as its descriptor 3; `input`, when not -1, as
// its standard input.
pid_t Spawn(const std::vector<std::string>& args, const char* output = "/dev/null",
	int passFd = -1, int input = -1)
{
	std::vector<char*> argv;
	for (const std::string& arg : args)
		argv.push_back(const_cast<char*>(arg.c_str()));
	argv.push_back(nullptr);
	posix_spawn_file_actions_t actions;
	posix_spawn_file_actions_init(&actions);
	posix_spawn_file_actions_addopen(&actions, 1, output, O_WRONLY | O_CREAT | O_TRUNC, 0644);
	posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
	if (passFd >= 0)
		posix_spawn_file_actions_adddup2(&actions, passFd, 3);
	if (input >= 0)
		posix_spawn_file_actions_adddup2(&actions, input, 0);
	pid_t pid = -1;
	if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
		pid = -1;
	posix_spawn_file_actions_destroy(&actions);
	return pid;
}

int Shell(const std::string& command)
{
	return system(command.c_str());
}

// The whole standard output of a shell command.
std::string ShellOutput(const std::string& command)
{
	std::string text;
	if (FILE* pipe = popen(command.c_str(), "r")) {
		char buffer[512];
		size_t n;
		while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0)
			text.append(buffer, n);
		pclose(pipe);
	}
	return text;
}

// Conditions here mostly run a command (xprop, xwd): checked every 20 ms.
bool WaitFor(const std::function<bool()>& condition, bigtime_t timeout = 3000000)
{
	return testsupport::WaitFor(condition, timeout, 20000);
}

// Ends a process this test started: SIGTERM, then SIGKILL if it has not gone within two
// seconds (SDL waits without end for a window the window manager never maps).
void End(pid_t pid)
{
	if (pid <= 0)
		return;
	kill(pid, SIGTERM);
	if (!WaitFor([&] { return waitpid(pid, nullptr, WNOHANG) == pid; }, 2000000)) {
		kill(pid, SIGKILL);
		waitpid(pid, nullptr, 0);
	}
}

// Xvfb on a display number it picks among the free ones (-displayfd: it writes the number once
// it listens). The display's name ("" when the server did not come up) and its process.
// It listens on the abstract socket alone: clients try that one first, and a server elsewhere
// on the machine that holds only the abstract name of a number would otherwise get this
// server's clients while this one takes the number through its socket file.
std::string StartServer(pid_t* server)
{
	int pipeFds[2];
	if (pipe(pipeFds) != 0)
		return "";
	*server = Spawn({"Xvfb", "-displayfd", "3", "-screen", "0", "1024x768x24", "-nolisten",
		"tcp", "-nolisten", "unix"}, "/dev/null", pipeFds[1]);
	close(pipeFds[1]);
	std::string number;
	const bigtime_t end = system_time() + 10000000;
	while (*server > 0 && (number.empty() || number.back() != '\n')) {
		struct pollfd ready = {pipeFds[0], POLLIN, 0};
		bigtime_t left = end - system_time();
		if (left <= 0 || poll(&ready, 1, (int)(left / 1000)) <= 0)
			break;
		char buffer[16];
		ssize_t n = read(pipeFds[0], buffer, sizeof(buffer));
		if (n <= 0)
			break;
		number.append(buffer, (size_t)n);
	}
	close(pipeFds[0]);
	if (number.empty() || number.back() != '\n')
		return "";
	number.pop_back();
	return ":" + number;
}

struct Rgb {
	int r, g, b;
};

// The screen as an image, through xwd and ImageMagick.
class Screen {
public:
	bool Grab()
	{
		// Raw 8-bit RGB of the whole 1024 x 768 screen.
		std::string path = "/tmp/klapo-sdl-test-" + std::to_string(getpid()) + ".rgb";
		if (Shell(std::string("xwd -root -display ") + gDisplay + " | convert xwd:- -depth 8 rgb:"
				+ path) != 0)
			return false;
		std::ifstream in(path, std::ios::binary);
		fPixels.assign((size_t)fWidth * fHeight * 3, 0);
		in.read(reinterpret_cast<char*>(fPixels.data()), fPixels.size());
		bool ok = in.gcount() == (std::streamsize)fPixels.size();
		unlink(path.c_str());
		return ok;
	}
	Rgb At(int x, int y) const
	{
		size_t i = ((size_t)y * fWidth + x) * 3;
		return Rgb{fPixels[i], fPixels[i + 1], fPixels[i + 2]};
	}
	int Count(int left, int top, int right, int bottom, Rgb c) const
	{
		int n = 0;
		for (int y = top; y <= bottom; y++)
			for (int x = left; x <= right; x++) {
				Rgb p = At(x, y);
				n += p.r == c.r && p.g == c.g && p.b == c.b;
			}
		return n;
	}

private:
	int fWidth = 1024, fHeight = 768;
	std::vector<unsigned char> fPixels;
};

// Where the X server has a window's content area, and whether it is on screen.
struct Content {
	bool viewable = false;
	int x = -1, y = -1;
	bool operator==(const Content& other) const
	{
		return viewable == other.viewable && x == other.x && y == other.y;
	}
};

std::ostream& operator<<(std::ostream& out, const Content& c)
{
	return out << (c.viewable ? "shown" : "not shown") << " at (" << c.x << ", " << c.y << ")";
}

const char* kProbeTitle = "SdlDisplayProbe";

Content ProbeContent()
{
	std::string info = ShellOutput(std::string("xwininfo -name ") + kProbeTitle + " 2>/dev/null");
	Content c;
	auto number = [&](const char* label) {
		size_t at = info.find(label);
		return at == std::string::npos ? -1 : atoi(info.c_str() + at + strlen(label));
	};
	c.x = number("Absolute upper-left X:");
	c.y = number("Absolute upper-left Y:");
	c.viewable = info.find("Map State: IsViewable") != std::string::npos;
	return c;
}

// The probe window's content area once it is shown and has stayed in one place for a while
// (the back end may still correct the window manager's placement).
Content SettledContent()
{
	Content last;
	WaitFor([&] { return (last = ProbeContent()).viewable; }, 5000000);
	bigtime_t since = system_time(), end = since + 4000000;
	while (system_time() < end && system_time() - since < 600000) {
		snooze(50000);
		Content now = ProbeContent();
		if (!(now == last)) {
			last = now;
			since = system_time();
		}
	}
	return last;
}

// The probe program (SdlDisplayProbe.cpp): a window at a given place, driven on its standard
// input, answering one line per command.
class Probe {
public:
	~Probe() { Stop(); }

	bool Start(int x, int y)
	{
		int in[2], out[2];
		if (pipe(in) != 0 || pipe(out) != 0)
			return false;
		posix_spawn_file_actions_t actions;
		posix_spawn_file_actions_init(&actions);
		posix_spawn_file_actions_adddup2(&actions, in[0], 0);
		posix_spawn_file_actions_adddup2(&actions, out[1], 1);
		posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
		posix_spawn_file_actions_addclose(&actions, in[1]);
		posix_spawn_file_actions_addclose(&actions, out[0]);
		std::string sx = std::to_string(x), sy = std::to_string(y);
		char* argv[] = {const_cast<char*>(KLAPO_SDL_PROBE), const_cast<char*>("--at"), sx.data(),
			sy.data(), nullptr};
		if (posix_spawn(&fPid, KLAPO_SDL_PROBE, &actions, nullptr, argv, environ) != 0)
			fPid = -1;
		posix_spawn_file_actions_destroy(&actions);
		close(in[0]);
		close(out[1]);
		fIn = in[1];
		fOut = out[0];
		return fPid > 0;
	}
	// The reply line to a command, or "" after five seconds without one.
	std::string Ask(const std::string& command)
	{
		std::string line = command + "\n";
		if (write(fIn, line.data(), line.size()) != (ssize_t)line.size())
			return "";
		std::string reply;
		while (true) {
			size_t end = fPending.find('\n');
			if (end != std::string::npos) {
				reply = fPending.substr(0, end);
				fPending.erase(0, end + 1);
				return reply;
			}
			pollfd ready = {fOut, POLLIN, 0};
			char buffer[256];
			ssize_t n;
			if (poll(&ready, 1, 5000) <= 0 || (n = read(fOut, buffer, sizeof(buffer))) <= 0)
				return "";
			fPending.append(buffer, n);
		}
	}
	BRect Frame()
	{
		BRect frame;
		sscanf(Ask("frame").c_str(), "frame=%f,%f,%f,%f", &frame.left, &frame.top, &frame.right,
			&frame.bottom);
		return frame;
	}
	// Frame() once it has come to the content's position, or as it is after two seconds (the
	// window learns of a move by a message).
	BRect FrameAt(const Content& content)
	{
		BRect frame;
		WaitFor([&] {
			frame = Frame();
			return frame.left == content.x && frame.top == content.y;
		}, 2000000);
		return frame;
	}
	// Quits as the user would; returns the frame the window had at the end.
	BRect Quit()
	{
		BRect frame;
		sscanf(Ask("quit").c_str(), "frame=%f,%f,%f,%f", &frame.left, &frame.top, &frame.right,
			&frame.bottom);
		int status = -1;
		EXPECT_TRUE(WaitFor([&] { return waitpid(fPid, &status, WNOHANG) == fPid; }, 5000000));
		EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
		fPid = -1;
		Stop();
		return frame;
	}
	void Stop()
	{
		End(fPid);
		fPid = -1;
		for (int* fd : {&fIn, &fOut}) {
			if (*fd >= 0)
				close(*fd);
			*fd = -1;
		}
	}

private:
	pid_t fPid = -1;
	int fIn = -1, fOut = -1;
	std::string fPending;
};

class SdlDisplayTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		// Each test has its own server, on a display nobody else uses.
		gDisplay = StartServer(&fServer);
		if (gDisplay.empty()) {
			End(fServer);
			fServer = -1;
		}
		ASSERT_FALSE(gDisplay.empty()) << "Xvfb did not start";
		setenv("DISPLAY", gDisplay.c_str(), 1);
		setenv("KLAPO_DISPLAY", "sdl", 1);
		fManager = Spawn({"openbox"});
		ASSERT_GT(fManager, 0);
		ASSERT_TRUE(WaitFor([] {
			return Shell("xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q window") == 0;
		}, 10000000)) << "openbox did not start";
		ASSERT_TRUE(WaitUntilManagerTakesWindows(gDisplay, 20000000))
			<< "openbox does not take windows";
	}
	void TearDown() override
	{
		fProbe.Stop();
		CloseDemoInput();
		for (pid_t pid : {fDemo, fManager, fServer})
			End(pid);
	}
	// Tells the demo to quit, and what it printed once it has.
	std::string DemoOutput()
	{
		CloseDemoInput();
		int status = -1;
		EXPECT_TRUE(WaitFor([&] { return waitpid(fDemo, &status, WNOHANG) == fDemo; }, 5000000))
			<< "the demo did not quit";
		EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
		fDemo = -1;
		std::ifstream in(fOutput);
		std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
		unlink(fOutput.c_str());
		return text;
	}
	// The demo runs until its standard input, a pipe this test holds, is closed.
	void StartDemo(int x, int y)
	{
		int input[2];
		ASSERT_EQ(pipe2(input, O_CLOEXEC), 0);
		fDemo = Spawn({KLAPO_VIEWDEMO, "--quit-at-eof", "--at", std::to_string(x),
			std::to_string(y)}, fOutput.c_str(), -1, input[0]);
		close(input[0]);
		fDemoInput = input[1];
		ASSERT_GT(fDemo, 0);
	}
	void CloseDemoInput()
	{
		if (fDemoInput >= 0)
			close(fDemoInput);
		fDemoInput = -1;
	}

	pid_t fServer = -1, fManager = -1, fDemo = -1;
	int fDemoInput = -1;
	Probe fProbe;
	std::string fOutput = "/tmp/klapo-sdl-demo-" + std::to_string(getpid()) + ".txt";
};

}  // namespace

TEST_F(SdlDisplayTest, TheWindowLandsOnItsFrameShowsItsPixelsAndTakesTheMouse)
{
	StartDemo(120, 90);
	Screen screen;
	// Shown where it belongs once the red circle is on screen there (and the frame's corner).
	ASSERT_TRUE(WaitFor([&] {
		return screen.Grab() && screen.Count(120 + 330, 90 + 30, 120 + 350, 90 + 50,
			Rgb{255, 0, 0}) > 400 && screen.At(120 + 10, 90 + 10).b == 255;
	}, 5000000));
	// Content (0, 0) at (120, 90): the filled red circle at content (320..360, 20..60), the blue
	// frame's corner at content (10, 10).
	EXPECT_GT(screen.Count(120 + 330, 90 + 30, 120 + 350, 90 + 50, Rgb{255, 0, 0}), 400);
	Rgb corner = screen.At(120 + 10, 90 + 10);
	EXPECT_EQ(corner.b, 255);
	EXPECT_EQ(corner.r, 0);
	// The two-state play button: green ring, a click turns it red.
	const int bx = 120 + 30, by = 90 + 145;
	EXPECT_GT(screen.Count(bx - 20, by - 15, bx + 20, by + 15, Rgb{100, 255, 100}), 40);
	const Rgb thumb = screen.At(340, 232);
	const int thumbBefore = screen.Count(320, 229, 364, 234, thumb);
	EXPECT_EQ(Shell(std::string("xdotool mousemove ") + std::to_string(bx) + " " + std::to_string(by)
		+ " click 1"), 0);
	// Drag the slider's thumb (at the middle of content x 70..370) far outside the window.
	EXPECT_EQ(Shell("xdotool mousemove 340 232 mousedown 1 mousemove 400 233 mousemove 800 400 "
		"mouseup 1"), 0);
	// The click and the drag have been drawn once the thumb stands at the bar's right end.
	EXPECT_TRUE(WaitFor([&] {
		return screen.Grab() && screen.Count(440, 229, 500, 234, thumb) > thumbBefore / 2;
	}, 5000000));
	EXPECT_GT(screen.Count(bx - 20, by - 15, bx + 20, by + 15, Rgb{255, 0, 0}), 40);
	EXPECT_EQ(screen.Count(bx - 20, by - 15, bx + 20, by + 15, Rgb{100, 255, 100}), 0);
	// The thumb followed the pointer out of the window to the right end of the bar.
	EXPECT_GT(thumbBefore, 40);
	EXPECT_LT(screen.Count(320, 229, 364, 234, thumb), thumbBefore / 4);
	EXPECT_GT(screen.Count(440, 229, 500, 234, thumb), thumbBefore / 2);
	EXPECT_EQ(DemoOutput(), "frame=120,90,500,260\n");
}

TEST_F(SdlDisplayTest, AWindowHiddenAndShownAgainComesBackOnItsFrame)
{
	ASSERT_TRUE(fProbe.Start(120, 90));
	const Content placed{true, 120, 90};
	ASSERT_EQ(SettledContent(), placed);
	// Hidden twice over: a shift by the decorations would add up.
	for (int round = 1; round <= 2; round++) {
		SCOPED_TRACE("round " + std::to_string(round));
		EXPECT_EQ(fProbe.Ask("hide"), "ok");
		EXPECT_TRUE(WaitFor([] { return !ProbeContent().viewable; }));
		snooze(300000);
		EXPECT_EQ(fProbe.Frame(), BRect(120, 90, 319, 209));
		EXPECT_EQ(fProbe.Ask("show"), "ok");
		EXPECT_TRUE(WaitFor([] { return ProbeContent().viewable; }));
		EXPECT_EQ(SettledContent(), placed);
		EXPECT_EQ(fProbe.Frame(), BRect(120, 90, 319, 209));
	}
	EXPECT_EQ(fProbe.Quit(), BRect(120, 90, 319, 209));
}

// A frame reaches the screen again whenever the server has lost it: when another client's window
// that covered it goes, and when the window is hidden and shown again.
TEST_F(SdlDisplayTest, AWindowUncoveredOrShownAgainShowsItsPixels)
{
	ASSERT_TRUE(fProbe.Start(120, 90));
	const Content placed{true, 120, 90};
	ASSERT_EQ(SettledContent(), placed);
	Screen screen;
	const Rgb teal{0, 128, 128};
	// The content area less a margin: 181 x 101 pixels.
	auto tealShown = [&] { return screen.Count(130, 100, 310, 200, teal); };
	EXPECT_TRUE(WaitFor([&] { return screen.Grab() && tealShown() == 181 * 101; }));

	{
		CoverWindow cover(gDisplay, 100, 80, 300, 200);
		ASSERT_TRUE(cover.Shown());
		EXPECT_TRUE(WaitFor([&] { return screen.Grab() && tealShown() == 0; }));
	}
	EXPECT_TRUE(WaitFor([&] { return screen.Grab() && tealShown() == 181 * 101; }));

	EXPECT_EQ(fProbe.Ask("hide"), "ok");
	EXPECT_TRUE(WaitFor([&] { return screen.Grab() && tealShown() == 0; }));
	EXPECT_EQ(fProbe.Ask("show"), "ok");
	EXPECT_TRUE(WaitFor([&] { return screen.Grab() && tealShown() == 181 * 101; }));
	EXPECT_EQ(fProbe.Quit(), BRect(120, 90, 319, 209));
}

TEST_F(SdlDisplayTest, AMovedWindowReportsItsContentAreaAndReopensThereRunAfterRun)
{
	ASSERT_TRUE(fProbe.Start(120, 90));
	ASSERT_EQ(SettledContent(), (Content{true, 120, 90}));
	// The window manager moves the window: the position asked for is its decorations' corner.
	std::string id = ShellOutput(std::string("xdotool search --name ") + kProbeTitle);
	ASSERT_FALSE(id.empty());
	ASSERT_EQ(Shell("xdotool windowmove " + id.substr(0, id.find('\n')) + " 300 260"), 0);
	Content moved = SettledContent();
	ASSERT_TRUE(moved.viewable);
	ASSERT_NE(moved.x, 120);
	EXPECT_EQ(fProbe.FrameAt(moved).LeftTop(), BPoint(moved.x, moved.y));
	// The user drags it by its title bar, just above the content.
	std::string grab = std::to_string(moved.x + 60) + " " + std::to_string(moved.y - 8);
	// The window manager takes the drag when it gets round to the press, and on a loaded
	// machine that can be after a quick drag has ended: the pointer is nudged with the button
	// held until the window follows, then carried the rest of the way.
	ASSERT_EQ(Shell("xdotool mousemove " + grab + " mousedown 1"), 0);
	const bool following = WaitFor([&] {
		Shell("xdotool mousemove_relative 2 2");
		Content now = ProbeContent();
		return now.viewable && now.x != moved.x;
	}, 20000000);
	Shell("xdotool mousemove_relative 60 50");
	ASSERT_EQ(Shell("xdotool mouseup 1"), 0);
	ASSERT_TRUE(following);
	Content dragged = SettledContent();
	ASSERT_TRUE(dragged.viewable);
	ASSERT_NE(dragged.x, moved.x);
	EXPECT_EQ(fProbe.FrameAt(dragged).LeftTop(), BPoint(dragged.x, dragged.y));
	// Three runs, each closing its window (hidden) and quitting, the next opening at the frame
	// the last one reported, as the settings do.
	BRect frame = fProbe.FrameAt(dragged);
	for (int run = 1; run <= 3; run++) {
		SCOPED_TRACE("run " + std::to_string(run));
		if (run > 1) {
			ASSERT_TRUE(fProbe.Start((int)frame.left, (int)frame.top));
			EXPECT_EQ(SettledContent(), (Content{true, dragged.x, dragged.y}));
		}
		EXPECT_EQ(fProbe.Ask("hide"), "ok");
		EXPECT_TRUE(WaitFor([] { return !ProbeContent().viewable; }));
		snooze(300000);
		frame = fProbe.Quit();
		EXPECT_EQ(frame.LeftTop(), BPoint(dragged.x, dragged.y));
		EXPECT_EQ(frame.Width(), 199);
		EXPECT_EQ(frame.Height(), 119);
	}
}
