// Loading sound files: the open panel, the track a file goes to, and what a failed load does.
#include <Alert.h>
#include <AppDefs.h>
#include <Entry.h>
#include <FilePanel.h>
#include <Path.h>
#include <SimpleGameSound.h>
#include <Window.h>

#include <unistd.h>

#include "KlapoMessages.h"
#include "ShellFixture.h"
#include "TestSupport.h"

namespace shelltest {
namespace {

BMessage Refs(uint32 what, const std::vector<std::string>& paths)
{
	BMessage message(what);
	for (const std::string& path : paths) {
		entry_ref ref(path.c_str());
		message.AddRef("refs", &ref);
	}
	return message;
}

std::string ProgramFolder()
{
	char path[B_PATH_NAME_LENGTH];
	ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
	path[length > 0 ? length : 0] = '\0';
	BPath folder;
	BPath(path).GetParent(&folder);
	return folder.Path();
}

TEST_F(ShellTest, LoadRequestOpensThePanelAndTheFileGoesToTheActiveTrack)
{
	WriteWav(sounds.Path("kick.wav"));
	Start();
	OnMainWindow([&] { app->SetActiveSound(5); });

	BMessage load(MSG_LOAD);
	load.AddInt16("which", 3);
	Post(&load);
	ASSERT_NE(app->openPanel, nullptr);
	EXPECT_TRUE(app->openPanel->IsShowing());
	EXPECT_STREQ(app->openPanel->Window()->Title(), "open a soundfile: ");
	entry_ref folder;
	app->openPanel->GetPanelDirectory(&folder);
	EXPECT_STREQ(folder.path(), ProgramFolder().c_str());

	// A second request while it shows changes nothing; after it was hidden it comes back.
	BFilePanel* panel = app->openPanel;
	Post(&load);
	EXPECT_EQ(app->openPanel, panel);
	panel->Hide();
	Post(&load);
	EXPECT_EQ(app->openPanel, panel);
	EXPECT_TRUE(panel->IsShowing());

	// The panel's answer: two files chosen, only the first loads, into track 5.
	WriteWav(sounds.Path("snare.wav"));
	BMessage chosen = Refs(B_REFS_RECEIVED, {sounds.Path("kick.wav"), sounds.Path("snare.wav")});
	Post(&chosen);
	EXPECT_NE(app->player->voices[5].load(), nullptr);
	EXPECT_EQ(app->player->voices[3].load(), nullptr);
	EXPECT_EQ(NameOf(5), "5: kick.wav");
	EXPECT_EQ(NameOf(3), "3: empty");
	for (int32 i = 0; i < kTrackCount; i++) {
		if (i != 5) {
			EXPECT_EQ(app->player->voices[i].load(), nullptr) << "track " << i;
		}
	}
}

TEST_F(ShellTest, MalformedLoadRequestsOpenNothing)
{
	Start();
	BMessage noIndex(MSG_LOAD);
	Post(&noIndex);
	BMessage wrongType(MSG_LOAD);
	wrongType.AddInt64("which", 2);
	Post(&wrongType);
	BMessage outside(MSG_LOAD);
	outside.AddInt16("which", 12);
	Post(&outside);
	EXPECT_EQ(app->openPanel, nullptr);

	// Refs messages without a file load nothing.
	BMessage empty(B_REFS_RECEIVED);
	Post(&empty);
	BMessage drop(B_SIMPLE_DATA);
	drop.AddString("refs", "/not/a/ref");
	Post(&drop);
	for (int32 i = 0; i < kTrackCount; i++)
		EXPECT_EQ(app->player->voices[i].load(), nullptr);
}

TEST_F(ShellTest, AFailedLoadShowsTheAlertReportsEmptyAndDropsTheOldSound)
{
	WriteWav(sounds.Path("kick.wav"));
	WriteBytes(sounds.Path("notes.txt"), "not a sound file at all\n");
	Start();
	OnMainWindow([&] { app->SetActiveSound(4); });
	BMessage good = Refs(B_SIMPLE_DATA, {sounds.Path("kick.wav")});
	Post(&good);
	ASSERT_EQ(NameOf(4), "4: kick.wav");

	BMessage bad = Refs(B_SIMPLE_DATA, {sounds.Path("notes.txt")});
	ASSERT_EQ(app->PostMessage(&bad), B_OK);
	BAlert* alert = WaitForAlert();
	EXPECT_EQ(AlertText(alert),
		"can't load file|i can't load that. is it a soundfile? is it too big?");
	Dismiss(alert);
	Settle();
	EXPECT_EQ(NameOf(4), "4: empty");
	BSimpleGameSound* voice = app->player->voices[4].load();
	EXPECT_TRUE(voice == nullptr || voice->InitCheck() != B_OK);
}

TEST_F(ShellTest, TheReportNamesTheTrackActiveWhenTheLoadBegan)
{
	WriteBytes(sounds.Path("broken.wav"), "RIFF....WAVEfmt garbage");
	Start();
	OnMainWindow([&] { app->SetActiveSound(2); });
	BMessage bad = Refs(B_REFS_RECEIVED, {sounds.Path("broken.wav")});
	ASSERT_EQ(app->PostMessage(&bad), B_OK);
	// While the alert waits the user picks another track.
	BAlert* alert = WaitForAlert();
	OnMainWindow([&] { app->SetActiveSound(6); app->mainWindow->dataViews[2]->SetName("x"); });
	Dismiss(alert);
	Settle();
	EXPECT_EQ(NameOf(2), "2: empty");
	EXPECT_EQ(NameOf(6), "6: empty");
}

}  // namespace
}  // namespace shelltest
