// Drum kits loaded into the running program: every kit installed on this machine, a small kit
// over tracks that have sounds, kits that must change nothing, and klapo --kit itself.
#include <Alert.h>
#include <AppDefs.h>
#include <Entry.h>
#include <FilePanel.h>
#include <SimpleGameSound.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "DrumKit.h"
#include "FilePanelWindow.h"
#include "FilePanels.h"
#include "KitFixtures.h"
#include "KlapoMessages.h"
#include "PathParts.h"
#include "SessionFile.h"
#include "ShellFixture.h"
#include "SpawnProgram.h"
#include "TestSupport.h"

namespace shelltest {
namespace {

const char* const kInstalledKits = "/usr/share/hydrogen/data/drumkits";

BMessage Refs(uint32 what, const std::string& path)
{
	BMessage message(what);
	entry_ref ref(path.c_str());
	message.AddRef("refs", &ref);
	return message;
}

std::vector<std::string> InstalledKits()
{
	std::vector<std::string> kits;
	std::error_code error;
	for (const auto& entry : std::filesystem::directory_iterator(kInstalledKits, error)) {
		if (IsDrumKitPath(entry.path().c_str()))
			kits.push_back(entry.path());
	}
	std::sort(kits.begin(), kits.end());
	return kits;
}

// A kit of `count` instruments "Drum 0", "Drum 1", ..., each with a sound file of its own.
void WriteKit(const kittest::KitFolder& kit, int32 count)
{
	std::string instruments;
	for (int32 i = 0; i < count; i++) {
		const std::string file = "drum" + std::to_string(i) + ".wav";
		WriteWav(kit.Path(file), 2000 + 100 * i);
		instruments += kittest::LayerInstrument("Drum " + std::to_string(i), file);
	}
	kittest::WriteText(kit.Path("drumkit.xml"), kittest::KitXml(instruments));
}

class KitLoadingTest : public ShellTest {
protected:
	// Tracks 0 to 7 start with sounds of their own.
	void StartWithSounds()
	{
		std::vector<std::string> files;
		for (int32 t = 0; t < kTrackCount; t++) {
			files.push_back(sounds.Path("own" + std::to_string(t) + ".wav"));
			WriteWav(files.back());
		}
		Start(files);
		for (int32 t = 0; t < kTrackCount; t++)
			ASSERT_EQ(app->song.soundPaths[t], files[t]);
	}

	struct Tracks {
		BSimpleGameSound* voices[kTrackCount];
		std::string paths[kTrackCount];
		std::string names[kTrackCount];
	};
	Tracks Now()
	{
		Tracks now;
		for (int32 t = 0; t < kTrackCount; t++) {
			now.voices[t] = app->player->voices[t].load();
			now.paths[t] = app->song.soundPaths[t];
			now.names[t] = NameOf(t);
		}
		return now;
	}
};

TEST_F(KitLoadingTest, EveryInstalledKitFillsTheTracksWithItsDecodedSounds)
{
	const std::vector<std::string> kits = InstalledKits();
	ASSERT_FALSE(kits.empty())
		<< "no drum kits in " << kInstalledKits
		<< " (scripts/install-deps installs hydrogen-drumkits and hydrogen-data)";
	Start();
	for (const std::string& path : kits) {
		SCOPED_TRACE(path);
		DrumKit kit;
		std::string problem;
		ASSERT_EQ(ReadDrumKit(path.c_str(), kTrackCount, &kit, &problem), B_OK) << problem;
		ASSERT_EQ(kit.instruments.size(), (size_t)kTrackCount);
		BMessage chosen = Refs(B_REFS_RECEIVED, path);
		Post(&chosen);
		for (int32 t = 0; t < kTrackCount; t++) {
			SCOPED_TRACE(kit.instruments[t].sound);
			BSimpleGameSound* voice = app->player->voices[t].load();
			ASSERT_NE(voice, nullptr);
			EXPECT_EQ(voice->InitCheck(), B_OK);
			EXPECT_GT(voice->FrameCount(), 0);
			EXPECT_EQ(app->song.soundPaths[t], kit.instruments[t].sound);
			EXPECT_EQ(NameOf(t), std::to_string(t) + ": " + kit.instruments[t].name);
		}
	}
}

TEST_F(KitLoadingTest, ASmallKitReplacesItsTracksOnlyAsOneStepToUndo)
{
	kittest::KitFolder kit;
	WriteKit(kit, 3);
	StartWithSounds();
	const Tracks before = Now();
	const int32 steps = app->song.history.UndoSteps();

	// Dropped on track 5 as its description: the kit still goes from track 0.
	OnMainWindow([&] { app->SetActiveSound(5); });
	BMessage drop = Refs(B_SIMPLE_DATA, kit.Path("drumkit.xml"));
	Post(&drop);
	char real[PATH_MAX];
	ASSERT_NE(realpath(kit.Path().c_str(), real), nullptr);
	for (int32 t = 0; t < kTrackCount; t++) {
		SCOPED_TRACE(t);
		if (t < 3) {
			EXPECT_NE(app->player->voices[t].load(), before.voices[t]);
			EXPECT_EQ(app->song.soundPaths[t], std::string(real) + "/drum" + std::to_string(t) + ".wav");
			EXPECT_EQ(NameOf(t), std::to_string(t) + ": Drum " + std::to_string(t));
		} else {
			EXPECT_EQ(app->player->voices[t].load(), before.voices[t]);
			EXPECT_EQ(app->song.soundPaths[t], before.paths[t]);
			EXPECT_EQ(NameOf(t), before.names[t]);
		}
	}
	EXPECT_EQ(app->song.history.UndoSteps(), steps + 1);

	BMessage undo(MSG_UNDO);
	Post(&undo);
	for (int32 t = 0; t < kTrackCount; t++)
		EXPECT_EQ(app->song.soundPaths[t], before.paths[t]) << t;
	EXPECT_EQ(app->song.history.UndoSteps(), steps);
}

TEST_F(KitLoadingTest, AKitThatCannotBeUsedSaysWhyAndChangesNothing)
{
	struct Case {
		const char* what;
		std::string xml;
		const char* says;
	};
	kittest::KitFolder outside;
	WriteWav(outside.Path("secret.wav"));
	const std::string out = "../" + LeafOf(outside.Path()) + "/secret.wav";
	const Case cases[] = {
		{"a sound outside the kit",
			kittest::KitXml(kittest::LayerInstrument("Kick", "drum0.wav")
				+ kittest::LayerInstrument("Out", out)),
			"leads out of the kit's folder"},
		{"a sound that is not one",
			kittest::KitXml(kittest::LayerInstrument("Kick", "drum0.wav")
				+ kittest::LayerInstrument("Notes", "notes.wav")),
			"notes.wav can't be read as a sound"},
		{"entities", "<!DOCTYPE x [<!ENTITY e \"e\">]>" + kittest::KitXml(""),
			"DOCTYPE or entities"},
	};
	StartWithSounds();
	const Tracks before = Now();
	const int32 steps = app->song.history.UndoSteps();
	for (const Case& c : cases) {
		SCOPED_TRACE(c.what);
		kittest::KitFolder kit;
		WriteKit(kit, 1);
		kittest::WriteText(kit.Path("notes.wav"), "not a sound\n");
		kittest::WriteText(kit.Path("drumkit.xml"), c.xml);
		BMessage chosen = Refs(B_REFS_RECEIVED, kit.Path());
		ASSERT_EQ(app->PostMessage(&chosen), B_OK);
		BAlert* alert = WaitForAlert();
		const std::string text = AlertText(alert);
		EXPECT_EQ(text.rfind("can't load kit|can't load the drum kit " + kit.Path() + ": ", 0), 0u)
			<< text;
		EXPECT_NE(text.find(c.says), std::string::npos) << text;
		Dismiss(alert);
		Settle();
		const Tracks after = Now();
		for (int32 t = 0; t < kTrackCount; t++) {
			EXPECT_EQ(after.voices[t], before.voices[t]) << t;
			EXPECT_EQ(after.paths[t], before.paths[t]) << t;
			EXPECT_EQ(after.names[t], before.names[t]) << t;
		}
		EXPECT_EQ(app->song.history.UndoSteps(), steps);
	}
}

// The sound panel lists a kit's drumkit.xml beside its sounds, so choosing it loads the kit.
TEST_F(KitLoadingTest, TheSoundPanelListsAKitsDescription)
{
	kittest::KitFolder kit;
	WriteKit(kit, 2);
	kittest::WriteText(kit.Path("notes.xml"), "<notes/>");
	Start();
	std::unique_ptr<BFilePanel> panel(NewSoundPanel(kit.Path().c_str()));
	FilePanelWindow* window = static_cast<FilePanelWindow*>(panel->Window());
	std::vector<std::string> names;
	ASSERT_TRUE(testsupport::WithLock(window, [&] {
		for (int32 i = 0; i < window->CountEntries(); i++)
			names.push_back(window->EntryAt(i)->name);
	}));
	EXPECT_EQ(names, (std::vector<std::string>{"..", "drum0.wav", "drum1.wav", "drumkit.xml"}));
}

// The real program: klapo --kit fills the tracks at start, and the autosave written when it
// ends holds the kit's sounds as the tracks' own.
TEST(KitCommandLine, KitFillsTheTracksAtStartAndTheSessionKeepsItsSounds)
{
	kittest::KitFolder kit;
	kittest::KitFolder home;
	WriteKit(kit, kTrackCount + 2);
	setenv("XDG_STATE_HOME", home.Path().c_str(), 1);
	setenv("XDG_CONFIG_HOME", home.Path().c_str(), 1);
	setenv("KLAPO_AUDIO", "null", 1);

	const testsupport::CommandResult refused = testsupport::run_command(
		std::string(KLAPO_BINARY) + " --kit " + home.Path() + " 2>&1");
	EXPECT_EQ(refused.status, 2);
	EXPECT_NE(refused.out.find("--kit needs a drum kit"), std::string::npos) << refused.out;

	int out[2];
	ASSERT_EQ(pipe(out), 0);
	const pid_t pid = testsupport::spawn_program(KLAPO_BINARY, {"--kit", kit.Path()}, out[1],
		out[0]);
	close(out[1]);
	ASSERT_GT(pid, 0);
	std::string said;
	const bool loaded = testsupport::WaitFor(
		[&] {
			pollfd ready = {out[0], POLLIN, 0};
			char buffer[256];
			if (poll(&ready, 1, 0) == 1) {
				const ssize_t got = read(out[0], buffer, sizeof(buffer));
				if (got > 0)
					said.append(buffer, (size_t)got);
			}
			return said.find("loaded the drum kit Test Kit: 8 instruments\n") != std::string::npos;
		},
		30000000);
	kill(pid, SIGTERM);
	int status = 0;
	ASSERT_EQ(waitpid(pid, &status, 0), pid);
	close(out[0]);
	ASSERT_TRUE(loaded) << said;
	EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

	// The run's own autosave, autosave-ID.klapo.
	std::vector<std::string> autosaves;
	std::error_code error;
	for (const auto& entry : std::filesystem::directory_iterator(home.Path() + "/klapo", error)) {
		const std::string name = entry.path().filename();
		if (name.rfind("autosave", 0) == 0 && name.size() > 6
			&& name.compare(name.size() - 6, 6, ".klapo") == 0)
			autosaves.push_back(entry.path());
	}
	ASSERT_EQ(autosaves.size(), 1u) << said;
	SessionState state;
	std::string problem;
	ASSERT_EQ(ReadSessionFile(autosaves[0].c_str(), &state, &problem), B_OK) << problem;
	char real[PATH_MAX];
	ASSERT_NE(realpath(kit.Path().c_str(), real), nullptr);
	for (int32 t = 0; t < kTrackCount; t++) {
		EXPECT_EQ(state.tracks[t].sound, std::string(real) + "/drum" + std::to_string(t) + ".wav")
			<< t;
	}
}

}  // namespace
}  // namespace shelltest
