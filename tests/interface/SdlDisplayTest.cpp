// The SDL display under a real X server: the demo window is shown where it was asked to be,
// its pixels reach the screen, and clicks and drags reach its controls (also outside the window).
#include <gtest/gtest.h>

#include <OS.h>

#include <cstdio>
#include <fcntl.h>
#include <cstdlib>
#include <fstream>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

const char* kDisplay = ":141";

pid_t Spawn(const std::vector<std::string>& args, const char* output = "/dev/null")
{
	std::vector<char*> argv;
	for (const std::string& arg : args)
		argv.push_back(const_cast<char*>(arg.c_str()));
	argv.push_back(nullptr);
	posix_spawn_file_actions_t actions;
	posix_spawn_file_actions_init(&actions);
	posix_spawn_file_actions_addopen(&actions, 1, output, O_WRONLY | O_CREAT | O_TRUNC, 0644);
	posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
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
		if (Shell(std::string("xwd -root -display ") + kDisplay + " | convert xwd:- -depth 8 rgb:"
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

class SdlDisplayTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		fServer = Spawn({"Xvfb", kDisplay, "-screen", "0", "1024x768x24", "-nolisten", "tcp"});
		ASSERT_GT(fServer, 0);
		snooze(700000);
		setenv("DISPLAY", kDisplay, 1);
		setenv("KLAPO_DISPLAY", "sdl", 1);
		fManager = Spawn({"openbox"});
		snooze(700000);
	}
	void TearDown() override
	{
		for (pid_t pid : {fDemo, fManager, fServer}) {
			if (pid > 0) {
				kill(pid, SIGTERM);
				waitpid(pid, nullptr, 0);
			}
		}
	}
	std::string DemoOutput()
	{
		if (fDemo > 0)
			waitpid(fDemo, nullptr, 0);
		fDemo = -1;
		std::ifstream in(fOutput);
		std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
		unlink(fOutput.c_str());
		return text;
	}
	void StartDemo(int x, int y, double seconds)
	{
		fDemo = Spawn({KLAPO_VIEWDEMO, "--quit-after", std::to_string(seconds), "--at",
			std::to_string(x), std::to_string(y)}, fOutput.c_str());
		ASSERT_GT(fDemo, 0);
	}

	pid_t fServer = -1, fManager = -1, fDemo = -1;
	std::string fOutput = "/tmp/klapo-sdl-demo-" + std::to_string(getpid()) + ".txt";
};

}  // namespace

TEST_F(SdlDisplayTest, TheWindowLandsOnItsFrameShowsItsPixelsAndTakesTheMouse)
{
	StartDemo(120, 90, 5.5);
	snooze(2800000);
	Screen screen;
	ASSERT_TRUE(screen.Grab());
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
	snooze(700000);
	ASSERT_TRUE(screen.Grab());
	EXPECT_GT(screen.Count(bx - 20, by - 15, bx + 20, by + 15, Rgb{255, 0, 0}), 40);
	EXPECT_EQ(screen.Count(bx - 20, by - 15, bx + 20, by + 15, Rgb{100, 255, 100}), 0);
	// The thumb followed the pointer out of the window to the right end of the bar.
	EXPECT_GT(thumbBefore, 40);
	EXPECT_LT(screen.Count(320, 229, 364, 234, thumb), thumbBefore / 4);
	EXPECT_GT(screen.Count(440, 229, 500, 234, thumb), thumbBefore / 2);
	EXPECT_EQ(DemoOutput(), "frame=120,90,500,260\n");
}
