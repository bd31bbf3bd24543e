// The program's panels of each purpose: what each lists, the folder each starts in, and the
// sound panel's preview heard through the offline device, stopped when the selection moves or
// the panel hides.
#include <FilePanel.h>
#include <OfflineOutput.h>

#include "FilePanelWindow.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "FilePanels.h"
#include "SoundFixtures.h"
#include "TestSupport.h"

using namespace testsupport;

namespace {

class FilePanelsTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		for (const char* name : {"a.wav", "b.WAV", "c.flac", "d.ogg", "e.aif", "notes.txt",
				 "song.klapo", "song.klapo.txt", "noending", ".wav"})
			std::ofstream(folder.Path(name)) << "x";
		std::filesystem::create_directory(folder.Path("kit"));
		setenv("HOME", folder.Path("kit").c_str(), 1);
		for (int32 purpose = 0; purpose < kPanelPurposeCount; purpose++)
			SetLastPanelFolder((PanelPurpose)purpose, "");
	}

	static FilePanelWindow* WindowOf(BFilePanel* panel)
	{
		return static_cast<FilePanelWindow*>(panel->Window());
	}

	static std::vector<std::string> Listing(BFilePanel* panel)
	{
		std::vector<std::string> names;
		FilePanelWindow* window = WindowOf(panel);
		EXPECT_TRUE(WithLock(window, [&] {
			for (int32 i = 0; i < window->CountEntries(); i++)
				names.push_back(window->EntryAt(i)->name);
		}));
		return names;
	}

	static std::string Folder(BFilePanel* panel)
	{
		entry_ref ref;
		panel->GetPanelDirectory(&ref);
		return ref.path() != nullptr ? ref.path() : "";
	}

	TestApp app;
	TempFolder folder;
};

TEST_F(FilePanelsTest, EachPurposeListsItsOwnFilesAndFolders)
{
	std::unique_ptr<BFilePanel> sounds(NewSoundPanel(folder.Path().c_str()));
	std::unique_ptr<BFilePanel> sessions(
		NewFilePanel(B_OPEN_PANEL, 0, "open a session: ", kSessionsPanel));
	std::unique_ptr<BFilePanel> renders(
		NewFilePanel(B_SAVE_PANEL, 0, "render to a sound file: ", kRendersPanel));
	sessions->SetPanelDirectory(folder.Path().c_str());
	renders->SetPanelDirectory(folder.Path().c_str());

	const std::vector<std::string> soundFiles = {"..", "kit", "a.wav", "b.WAV", "c.flac",
		"d.ogg", "e.aif"};
	EXPECT_EQ(Listing(sounds.get()), soundFiles);
	EXPECT_EQ(Listing(renders.get()), soundFiles);
	EXPECT_EQ(Listing(sessions.get()), (std::vector<std::string>{"..", "kit", "song.klapo"}));

	// "show all" lists the rest (hidden names stay hidden).
	FilePanelWindow* window = WindowOf(sessions.get());
	ASSERT_TRUE(WithLock(window, [&] { window->SetShowAll(true); }));
	EXPECT_EQ(Listing(sessions.get()).size(), 11u);
}

TEST_F(FilePanelsTest, APanelStartsWhereItsKindWasLastLeftElseItsOwnStart)
{
	const std::string kit = folder.Path("kit");
	// Nothing remembered: the sound panel where it is told, the others in the home folder.
	{
		std::unique_ptr<BFilePanel> sounds(NewSoundPanel(folder.Path().c_str()));
		std::unique_ptr<BFilePanel> sessions(
			NewFilePanel(B_OPEN_PANEL, 0, "open a session: ", kSessionsPanel));
		EXPECT_EQ(Folder(sounds.get()), folder.Path());
		EXPECT_EQ(Folder(sessions.get()), kit);

		// Hidden in a folder: that folder is the one its kind remembers.
		sounds->Show();
		ASSERT_EQ(sounds->SetPanelDirectory(kit.c_str()), B_OK);
		sounds->Hide();
		EXPECT_EQ(LastPanelFolder(kSoundsPanel), kit);
		EXPECT_EQ(LastPanelFolder(kSessionsPanel), "");
	}
	std::unique_ptr<BFilePanel> again(NewSoundPanel(folder.Path().c_str()));
	EXPECT_EQ(Folder(again.get()), kit);

	// A remembered folder that is gone: the panel's own start.
	SetLastPanelFolder(kSoundsPanel, folder.Path("gone"));
	std::unique_ptr<BFilePanel> fallback(NewSoundPanel(folder.Path().c_str()));
	EXPECT_EQ(Folder(fallback.get()), folder.Path());
}

TEST_F(FilePanelsTest, ThePreviewSoundsUntilTheSelectionMovesOrThePanelHides)
{
	use_offline_sound_device();
	ASSERT_TRUE(write_sine(folder.Path("long.wav"), 440, 5 * 44100));
	std::unique_ptr<BFilePanel> panel(NewSoundPanel(folder.Path().c_str()));
	FilePanelWindow* window = WindowOf(panel.get());
	panel->Show();
	ASSERT_EQ(headless::WaitIdle(window), B_OK);

	auto select = [&](const char* name) {
		ASSERT_TRUE(WithLock(window, [&] { window->Click(window->IndexOf(name), false, false); }));
	};
	auto space = [&] {
		ASSERT_EQ(headless::KeyPress(window, " "), B_OK);
		ASSERT_EQ(headless::WaitIdle(window), B_OK);
	};
	// The loudest sample of the next tenth of a second, after a tenth for commands to land.
	auto level = [] {
		render(4410);
		std::vector<float> heard = render(4410);
		return peak(heard, 0, (int64)heard.size());
	};

	EXPECT_LT(level(), 1e-6f) << "silent before";
	select("long.wav");
	space();
	EXPECT_GT(level(), 0.3f) << "Space plays the selected file";
	select("a.wav");
	EXPECT_LT(level(), 1e-6f) << "the selection moved";
	space();  // a.wav is no sound: nothing plays, nothing breaks
	EXPECT_LT(level(), 1e-6f);

	select("long.wav");
	space();
	EXPECT_GT(level(), 0.3f);
	panel->Hide();
	EXPECT_LT(level(), 1e-6f) << "the panel hid";

	panel->Show();
	ASSERT_EQ(headless::WaitIdle(window), B_OK);
	select("long.wav");
	space();
	EXPECT_GT(level(), 0.3f);
	panel.reset();
	EXPECT_LT(level(), 1e-6f) << "the panel is gone";
}

}  // namespace
