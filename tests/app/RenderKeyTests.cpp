// Ctrl+E in the program: the chosen file is rendered beside playback and an alert says so; a
// second render is refused while one runs; quitting ends a render and leaves nothing behind.
// Ctrl+Alt+E also writes the stems into a new folder beside the file.
#include <Alert.h>
#include <EntryRef.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <set>
#include <vector>

#include <sndfile.h>

#include "KlapoMessages.h"
#include "Renders.h"
#include "ShellFixture.h"
#include "TestSupport.h"
#include "display/headless/HeadlessDisplay.h"

using namespace shelltest;

namespace {

class RenderKeyTest : public ShellTest {
protected:
	// Hits on every step of every track, each gliding to alternate pitches; track 0 at
	// `speed` over the steps 0 to `loopRight`, which set the render's length.
	void MakeMusic(float speed, int16 loopRight)
	{
		OnMainWindow([&] {
			for (Track& track : app->song.tracks) {
				track.glissTime = 40000.0f;
				for (int32 step = 0; step < kStepCount; step++) {
					track.hits[step] = 1;
					track.freq[step] = step % 2 == 0 ? 1.0f : -1.0f;
				}
			}
			app->song.tracks[0].speed = speed;
			app->song.tracks[0].loop.Set(0, loopRight);
		});
	}

	// The save panel's answer: `name` in the sounds folder (as shown by Ctrl+Alt+E: `stems`).
	void Choose(const char* name, bool stems = false)
	{
		BMessage chosen(MSG_RENDER_CHOSEN);
		entry_ref folder(sounds.Path().c_str());
		chosen.AddRef("directory", &folder);
		chosen.AddString("name", name);
		if (stems)
			chosen.AddBool("stems", true);
		Post(&chosen);
	}

	// The title of the file panel showing, once one shows.
	std::string ShowingPanelTitle()
	{
		std::string title;
		EXPECT_TRUE(testsupport::WaitFor([&] {
			for (BWindow* window : headless::Windows()) {
				if (window == app->mainWindow || dynamic_cast<BAlert*>(window) != nullptr)
					continue;
				testsupport::WithLock(window, [&] {
					if (!window->IsHidden() && strncmp(window->Title(), "render", 6) == 0)
						title = window->Title();
				});
			}
			return !title.empty();
		}));
		return title;
	}

	std::string Rendering()
	{
		std::string out;
		EXPECT_TRUE(testsupport::RunOnLooper(app, [&] { out = app->renders->Rendering(); }));
		return out;
	}

	// The render's end (a sanitizer's build takes its time), then its alert.
	BAlert* WaitForEndAndAlert()
	{
		EXPECT_TRUE(testsupport::WaitFor([&] { return Rendering().empty(); }, 50000000, 10000));
		return WaitForAlert();
	}

	static bool Exists(const std::string& path)
	{
		struct stat info;
		return lstat(path.c_str(), &info) == 0;
	}

	static std::set<std::string> FilesIn(const std::string& folder)
	{
		std::set<std::string> names;
		for (const auto& entry : std::filesystem::directory_iterator(folder))
			names.insert(entry.path().filename());
		return names;
	}

	static std::vector<float> ReadFloats(const std::string& path, SF_INFO* info)
	{
		*info = SF_INFO{};
		std::vector<float> frames;
		SNDFILE* file = sf_open(path.c_str(), SFM_READ, info);
		if (file == nullptr)
			return frames;
		frames.resize((size_t)(info->frames * info->channels));
		sf_readf_float(file, frames.data(), info->frames);
		sf_close(file);
		return frames;
	}
};

TEST_F(RenderKeyTest, TheChosenFileIsRenderedAndTheAlertSaysSo)
{
	const std::string sound = sounds.Path("tone.wav");
	WriteWav(sound);
	Start({sound});
	MakeMusic(1.0f, 40);
	Choose("take");
	BAlert* alert = WaitForEndAndAlert();
	const std::string text = AlertText(alert);
	// 40 pulses of 125 ms, then the tail.
	EXPECT_EQ(text.rfind("rendered take.wav|rendered take.wav: 5.", 0), 0u) << text;
	EXPECT_NE(text.find(" s, peak -"), std::string::npos) << text;
	EXPECT_TRUE(text.size() > 5 && text.compare(text.size() - 5, 5, " dBFS") == 0) << text;
	Dismiss(alert);
	EXPECT_TRUE(Exists(sounds.Path("take.wav")));
	EXPECT_EQ(Rendering(), "");
	CloseAndQuit();
}

// Fresh tracks without sounds: the default length (track 0 once round its loop, 649 steps at
// half a step a pulse of 125 ms: 162.25 s, to the end of the buffer it ends in), all silence.
TEST_F(RenderKeyTest, FreshTracksRenderTheirLoopOfSilence)
{
	Start();
	Choose("quiet.wav");
	BAlert* alert = WaitForEndAndAlert();
	const std::string text = AlertText(alert);
	EXPECT_EQ(text.rfind("rendered quiet.wav|rendered quiet.wav: 162.", 0), 0u) << text;
	EXPECT_TRUE(text.size() > 10 && text.compare(text.size() - 10, 10, " s, silent") == 0)
		<< text;
	Dismiss(alert);
	CloseAndQuit();
}

// A long name goes into the alert whole.
TEST_F(RenderKeyTest, ALongNameIsSummedUpWhole)
{
	Start();
	const std::string name = std::string(150, 'n') + ".wav";
	MakeMusic(1.0f, 8);
	Choose(name.c_str());
	BAlert* alert = WaitForEndAndAlert();
	const std::string text = AlertText(alert);
	EXPECT_EQ(text.rfind("rendered " + name + "|rendered " + name + ": ", 0), 0u) << text;
	Dismiss(alert);
	EXPECT_TRUE(Exists(sounds.Path(name.c_str())));
	CloseAndQuit();
}

// A sound gone from its file since it was loaded: the render goes on without it and the
// alert says so.
TEST_F(RenderKeyTest, ASoundGoneSinceItWasLoadedIsNamedInTheAlert)
{
	const std::string sound = sounds.Path("gone.wav");
	WriteWav(sound);
	Start({sound});
	MakeMusic(1.0f, 8);
	ASSERT_EQ(unlink(sound.c_str()), 0);
	Choose("without");
	BAlert* alert = WaitForEndAndAlert();
	const std::string text = AlertText(alert);
	EXPECT_EQ(text.rfind("rendered without.wav|rendered without.wav: ", 0), 0u) << text;
	EXPECT_NE(text.find("\n" + sound + ": can't be read as a sound; its track stays silent"),
		std::string::npos) << text;
	Dismiss(alert);
	CloseAndQuit();
}

// Ten minutes of eight gliding voices take many seconds to render: long enough to ask again
// and to quit while it runs.
TEST_F(RenderKeyTest, OneRenderAtATimeAndQuittingEndsIt)
{
	const std::string sound = sounds.Path("tone.wav");
	WriteWav(sound);
	Start({sound, sound, sound, sound, sound, sound, sound, sound});
	MakeMusic(0.01f, 649);
	Choose("long.flac");
	ASSERT_EQ(Rendering(), sounds.Path("long.flac"));

	BMessage again(MSG_RENDER);
	Post(&again);
	BAlert* alert = WaitForAlert();
	EXPECT_EQ(AlertText(alert), "a render is running|one render at a time: long.flac is still "
		"being rendered");
	Dismiss(alert);
	ASSERT_EQ(Rendering(), sounds.Path("long.flac"));

	CloseAndQuit();
	EXPECT_FALSE(Exists(sounds.Path("long.flac")));
}

// The name's ending gives the format, as on the command line; a name without one becomes a
// WAV; another ending, and a file that cannot be replaced, are refused before a render starts.
TEST_F(RenderKeyTest, TheNamesEndingGivesTheFormat)
{
	const std::string sound = sounds.Path("tone.wav");
	WriteWav(sound);
	Start({sound});
	MakeMusic(1.0f, 4);
	struct Case {
		const char* chosen;
		const char* file;
		int type;
	};
	const Case cases[] = {
		{"take.ogg", "take.ogg", SF_FORMAT_OGG},
		{"take.AIFF", "take.AIFF", SF_FORMAT_AIFF},
		{"take.aif", "take.aif", SF_FORMAT_AIFF},
		{"take.flac", "take.flac", SF_FORMAT_FLAC},
		{"take", "take.wav", SF_FORMAT_WAV},
	};
	for (const Case& test : cases) {
		Choose(test.chosen);
		BAlert* alert = WaitForEndAndAlert();
		EXPECT_EQ(AlertText(alert).rfind(std::string("rendered ") + test.file + "|", 0), 0u)
			<< AlertText(alert);
		Dismiss(alert);
		SF_INFO info{};
		SNDFILE* file = sf_open(sounds.Path(test.file).c_str(), SFM_READ, &info);
		ASSERT_NE(file, nullptr) << test.file;
		sf_close(file);
		EXPECT_EQ(info.format & SF_FORMAT_TYPEMASK, test.type) << test.file;
	}

	WriteBytes(sounds.Path("locked.wav"), "keep me");
	ASSERT_EQ(chmod(sounds.Path("locked.wav").c_str(), 0444), 0);
	const struct {
		const char* chosen;
		std::string alert;
	} refused[] = {
		{"take.mp3", "can't render|can't render take.mp3: the name's ending gives no format; "
			"it may end in .wav, .flac, .aiff, .aif, .ogg"},
		{"locked.wav", "can't render|can't render locked.wav: won't write "
			+ sounds.Path("locked.wav") + ": it is read-only"},
	};
	for (const auto& test : refused) {
		Choose(test.chosen);
		EXPECT_EQ(Rendering(), "");
		BAlert* alert = WaitForAlert();
		EXPECT_EQ(AlertText(alert), test.alert);
		Dismiss(alert);
	}
	EXPECT_FALSE(Exists(sounds.Path("take.mp3")));
	EXPECT_EQ(ReadBytes(sounds.Path("locked.wav")), "keep me");
	CloseAndQuit();
}

// Ctrl+Alt+E shows the panel for a render with stems, Ctrl+E the plain one again. The stems go
// into take-stems beside take.wav, one per track that sounds (track 3 is muted, tracks 4 to 7
// have no sound), each with its track's gain, and they add up to the mix.
TEST_F(RenderKeyTest, CtrlAltEWritesAStemPerSoundingTrackBesideTheFile)
{
	const std::string sound = sounds.Path("tone.wav");
	WriteWav(sound);
	Start({sound, sound, sound, sound});
	MakeMusic(1.0f, 40);
	OnMainWindow([&] {
		for (int32 t = 0; t < 3; t++)
			app->song.tracks[t].trackGain = 0.2f + 0.3f * t;
		app->song.tracks[3].muted = 1;
	});
	const uint32 ctrlAlt = B_COMMAND_KEY | B_CONTROL_KEY | B_OPTION_KEY;
	ASSERT_EQ(headless::KeyPress(app->mainWindow, "e", ctrlAlt), B_OK);
	EXPECT_EQ(ShowingPanelTitle(), "render to a sound file, with stems: ");
	ASSERT_EQ(headless::KeyPress(app->mainWindow, "e", B_COMMAND_KEY | B_CONTROL_KEY), B_OK);
	EXPECT_TRUE(testsupport::WaitFor([&] {
		return ShowingPanelTitle() == "render to a sound file: "; }));

	Choose("take.wav", true);
	BAlert* alert = WaitForEndAndAlert();
	const std::string text = AlertText(alert);
	EXPECT_EQ(text.rfind("rendered take.wav|rendered take.wav: 5.", 0), 0u) << text;
	const std::string end = " dBFS, 3 stems in take-stems";
	EXPECT_TRUE(text.size() > end.size()
		&& text.compare(text.size() - end.size(), end.size(), end) == 0) << text;
	Dismiss(alert);

	const std::string folder = sounds.Path("take-stems");
	const std::set<std::string> expected = {"0-tone.wav", "1-tone.wav", "2-tone.wav"};
	ASSERT_EQ(FilesIn(folder), expected);
	SF_INFO mixInfo;
	const std::vector<float> mix = ReadFloats(sounds.Path("take.wav"), &mixInfo);
	ASSERT_GT(mixInfo.frames, 44100 * 5);
	std::vector<double> sum(mix.size(), 0.0);
	double peaks[3] = {};
	int32 t = 0;
	for (const std::string& name : expected) {
		SF_INFO info;
		const std::vector<float> stem = ReadFloats(folder + "/" + name, &info);
		ASSERT_EQ(info.frames, mixInfo.frames) << name;
		for (size_t i = 0; i < stem.size(); i++) {
			sum[i] += stem[i];
			peaks[t] = std::fmax(peaks[t], std::fabs(stem[i]));
		}
		t++;
	}
	// The mix is 24-bit: each sample is within half a step of the stems' sum.
	double worst = 0;
	for (size_t i = 0; i < mix.size(); i++) {
		ASSERT_LT(std::fabs(mix[i]), 1.0f) << i;
		worst = std::fmax(worst, std::fabs(sum[i] - mix[i]));
	}
	EXPECT_LE(worst, 1e-6);
	EXPECT_NEAR(peaks[1] / peaks[0], 0.5 / 0.2, 0.01);
	EXPECT_NEAR(peaks[2] / peaks[0], 0.8 / 0.2, 0.01);
	CloseAndQuit();
}

// The stems' folder must be new: one that is there (a folder, even empty, or a file) is refused
// before a render starts, and nothing is written; a render that is cancelled by the quit
// leaves no folder behind.
TEST_F(RenderKeyTest, AStemFolderThatIsThereIsRefused)
{
	const std::string sound = sounds.Path("tone.wav");
	WriteWav(sound);
	Start({sound, sound, sound, sound, sound, sound, sound, sound});
	MakeMusic(1.0f, 8);
	ASSERT_EQ(mkdir(sounds.Path("empty-stems").c_str(), 0755), 0);
	WriteBytes(sounds.Path("file-stems"), "keep me");
	for (const char* name : {"empty", "file"}) {
		Choose((std::string(name) + ".wav").c_str(), true);
		EXPECT_EQ(Rendering(), "");
		BAlert* alert = WaitForAlert();
		EXPECT_EQ(AlertText(alert), std::string("can't render|can't render ") + name + ".wav: "
			+ name + "-stems is already there; the stems go into a new folder");
		Dismiss(alert);
		EXPECT_FALSE(Exists(sounds.Path((std::string(name) + ".wav").c_str())));
	}
	EXPECT_TRUE(FilesIn(sounds.Path("empty-stems")).empty());
	EXPECT_EQ(ReadBytes(sounds.Path("file-stems")), "keep me");

	MakeMusic(0.01f, 649);
	Choose("long.wav", true);
	ASSERT_EQ(Rendering(), sounds.Path("long.wav"));
	EXPECT_TRUE(Exists(sounds.Path("long-stems")));
	CloseAndQuit();
	EXPECT_FALSE(Exists(sounds.Path("long.wav")));
	EXPECT_FALSE(Exists(sounds.Path("long-stems")));
}

}  // namespace
