// Start-up in its order, the frames kept between runs, and the files given on the command line.
#include <AppDefs.h>
#include <Slider.h>

#include <filesystem>

#include "ShellFixture.h"
#include "TestSupport.h"

namespace shelltest {
namespace {

BRect FrameOf(BWindow* window)
{
	BRect frame;
	EXPECT_TRUE(testsupport::WithLock(window, [&] { frame = window->Frame(); }));
	return frame;
}

float SliderPosition(BWindow* window, const char* name)
{
	float position = -1;
	EXPECT_TRUE(testsupport::WithLock(window, [&] {
		BSlider* slider = dynamic_cast<BSlider*>(window->FindView(name));
		if (slider != nullptr)
			position = slider->Position();
	}));
	return position;
}

TEST_F(ShellTest, FirstStartUsesTheDefaultFrames)
{
	Start();
	EXPECT_EQ(startupOutput, "couldn't open settings file...\n");
	EXPECT_EQ(FrameOf(app->mainWindow).LeftTop(), BPoint(50, 100));
	EXPECT_EQ(FrameOf(app->mainWindow).Width(), 752);
	EXPECT_EQ(FrameOf(app->optionWindow), BRect(5, 100, 205, 300));
	EXPECT_EQ(app->optionWindow->Which(), 0);
	EXPECT_EQ(app->player->GetMPulseSpeed(), 125000);
	EXPECT_FALSE(app->player->IsPlaying());
	EXPECT_EQ(app->cursorRunner, nullptr);
	EXPECT_TRUE(testsupport::WaitFor([&] { return !app->mainWindow->IsHidden()
		&& !app->optionWindow->IsHidden(); }));
}

TEST_F(ShellTest, TrackDefaultsComeBeforeTheWindowsAreBuilt)
{
	app = new Klapo();
	// What the store holds before start-up is whatever; here it is deliberately wrong.
	for (Track& track : app->song.tracks) {
		track.speed = 0.9f;
		track.trackGain = 0.1f;
		track.gain[0] = 0.0f;
	}
	ASSERT_GE(app->BLooper::Run(), 0);
	Settle();
	ASSERT_TRUE(app->startupDone);

	EXPECT_FLOAT_EQ(app->song.tracks[0].speed, 0.5f);
	EXPECT_FLOAT_EQ(app->song.tracks[7].gain[0], 0.5f);
	// The options window read track 0 while it was built and when it was told to show it.
	EXPECT_FLOAT_EQ(SliderPosition(app->optionWindow, "speedSlider"), 0.5f);
	EXPECT_FLOAT_EQ(SliderPosition(app->optionWindow, "gainSlider"), 1.0f);
}

TEST_F(ShellTest, ClosingWritesTheFramesAndTheNextRunOpensThere)
{
	Start();
	ASSERT_TRUE(testsupport::WithLock(app->mainWindow, [&] { app->mainWindow->MoveTo(240, 130); }));
	ASSERT_TRUE(testsupport::WithLock(app->optionWindow, [&] { app->optionWindow->MoveTo(900, 60); }));
	BRect mainAtClose = FrameOf(app->mainWindow);
	CloseAndQuit();

	ASSERT_TRUE(std::filesystem::exists(SettingsPath()));
	std::string bytes = ReadBytes(SettingsPath());
	BMessage stored;
	ASSERT_EQ(stored.Unflatten(bytes.data(), bytes.size()), B_OK);
	EXPECT_EQ(stored.GetRect("klapoWindowRect", BRect()), mainAtClose);
	EXPECT_EQ(stored.GetRect("optionWindowRect", BRect()), BRect(900, 60, 1100, 260));

	// Three more runs in a row: the windows come back to the same place every time.
	for (int run = 0; run < 3; run++) {
		SCOPED_TRACE(run);
		Start();
		EXPECT_EQ(startupOutput, "");
		EXPECT_EQ(FrameOf(app->mainWindow), mainAtClose);
		EXPECT_EQ(FrameOf(app->optionWindow), BRect(900, 60, 1100, 260));
		CloseAndQuit();
	}
}

TEST_F(ShellTest, QuittingWithoutClosingAWindowStillWritesTheFile)
{
	Start();
	app->PostMessage(B_QUIT_REQUESTED);
	CloseAndQuit();
	std::string bytes = ReadBytes(SettingsPath());
	BMessage stored;
	ASSERT_EQ(stored.Unflatten(bytes.data(), bytes.size()), B_OK);
	EXPECT_EQ(stored.GetRect("klapoWindowRect", BRect()).LeftTop(), BPoint(50, 100));
	EXPECT_EQ(stored.GetRect("optionWindowRect", BRect()), BRect(5, 100, 205, 300));
}

TEST_F(ShellTest, CommandLineFilesLoadIntoTheFirstTracksOnceStartedUp)
{
	WriteWav(sounds.Path("kick.wav"));
	WriteWav(sounds.Path("snare.wav"));
	Start({sounds.Path("kick.wav"), sounds.Path("snare.wav")});

	EXPECT_EQ(NameOf(0), "0: kick.wav");
	EXPECT_EQ(NameOf(1), "1: snare.wav");
	EXPECT_EQ(NameOf(2), "2: empty");
	EXPECT_NE(app->player->voices[0].load(), nullptr);
	EXPECT_NE(app->player->voices[1].load(), nullptr);
	EXPECT_EQ(app->player->voices[2].load(), nullptr);
	// Loading does not change which track is active.
	EXPECT_EQ(app->GetActiveSound(), 0);
}

// Runs in `folder` as the working directory, and goes back to the old one at the end.
class WorkingDirectory {
public:
	explicit WorkingDirectory(const std::string& folder) : fOld(std::filesystem::current_path())
	{
		std::filesystem::current_path(folder);
	}
	~WorkingDirectory() { std::filesystem::current_path(fOld); }

private:
	std::filesystem::path fOld;
};

TEST_F(ShellTest, RelativeFilesResolveAgainstAWorkingDirectoryOfAnyLength)
{
	// Deeper than the old OS's 1,024-byte paths; a file of the same name at the top of the
	// file system must not be what loads.
	std::string deep = sounds.Path();
	while (deep.size() < 1100) {
		deep += "/" + std::string(200, 'w');
		std::filesystem::create_directory(deep);
	}
	WriteWav(deep + "/kick.wav");
	WorkingDirectory inDeep(deep);
	Start({"kick.wav", "./kick.wav"});
	EXPECT_EQ(NameOf(0), "0: kick.wav");
	EXPECT_EQ(NameOf(1), "1: kick.wav");
}

TEST_F(ShellTest, ARelativeFileIsRefusedWhenTheWorkingDirectoryCannotBeRead)
{
	WriteWav(sounds.Path("kick.wav"));
	std::string gone = sounds.Path("gone");
	std::filesystem::create_directory(gone);
	WorkingDirectory inGone(gone);
	std::filesystem::remove(gone);

	testing::internal::CaptureStdout();
	app = new Klapo();
	app->AddStartupFile("snare.wav");
	app->AddStartupFile(sounds.Path("kick.wav").c_str());
	fflush(stdout);
	EXPECT_EQ(testing::internal::GetCapturedStdout(),
		"can't load snare.wav: the working directory can't be read\n");
	delete app;
	app = nullptr;

	// The absolute one still loads, into the first track.
	Start({"snare.wav", sounds.Path("kick.wav")});
	EXPECT_EQ(NameOf(0), "0: kick.wav");
	EXPECT_EQ(NameOf(1), "1: empty");
}

}  // namespace
}  // namespace shelltest
