// The song keys through the real main window: each edit of the chain, the title that shows
// it, and undo and redo of the edits as steps of the one history.
#include <InterfaceDefs.h>

#include <string>

#include "KlapoMessages.h"
#include "ShellFixture.h"
#include "SongChain.h"
#include "TestSupport.h"
#include "display/headless/HeadlessDisplay.h"

namespace shelltest {
namespace {

constexpr uint32 kCtrl = B_COMMAND_KEY | B_CONTROL_KEY;

class SongKeyTest : public ShellTest {
protected:
	void Idle()
	{
		for (int32 round = 0; round < 3; round++) {
			Settle();
			ASSERT_EQ(headless::WaitIdle(app->mainWindow), B_OK);
		}
	}

	void Key(const char* bytes, uint32 modifiers = 0)
	{
		ASSERT_EQ(headless::KeyPress(app->mainWindow, bytes, modifiers), B_OK);
		Idle();
	}

	std::string Chain()
	{
		Idle();
		std::string chain;
		testsupport::RunOnLooper(app, [&] {
			chain = song_chain::Describe(app->song.chain) + (app->song.loopsSong ? " loop" : "");
		});
		return chain;
	}

	std::string Title()
	{
		Idle();
		std::string title;
		EXPECT_TRUE(testsupport::WithLock(app->mainWindow, [&] {
			title = app->mainWindow->Title();
		}));
		return title;
	}

	// Three scenes (steps of the history before the chain's), scene 0 current.
	void MakeScenes()
	{
		testsupport::RunOnLooper(app, [&] {
			app->song.NewScene();
			app->song.NewScene();
		});
		GoToScene(0);
	}

	void GoToScene(int32 scene)
	{
		testsupport::RunOnLooper(app, [&] { app->player->QueueScene(scene, true); });
	}
};

TEST_F(SongKeyTest, TheKeysEditTheChainAndUndoTakesEachEditBack)
{
	Start();
	MakeScenes();
	EXPECT_EQ(Title().find("song"), std::string::npos);
	// A A B C, then C one bar more and moved before B; one entry removed, the loop on.
	for (int32 scene : {0, 0, 1, 2}) {
		GoToScene(scene);
		Key("a");
	}
	EXPECT_EQ(Chain(), "1 1 2 3");
	EXPECT_NE(Title().find(" [song: 1 1 2 (3)]"), std::string::npos) << Title();
	Key("r");
	Key("(");
	EXPECT_EQ(Chain(), "1 1 3x2 2");
	Key(";");
	Key(";");
	Key("X");
	Key("J");
	EXPECT_EQ(Chain(), "1 3x2 2 loop");
	EXPECT_NE(Title().find(" [song: (1) 3x2 2 loop]"), std::string::npos) << Title();
	// Keys that change nothing record nothing: one bar fewer than one, a move off the start.
	Key("R");
	Key("R");
	Key(";");
	Key("(");

	const char* undone[] = {"1 3x2 2", "1 1 3x2 2", "1 1 2 3x2", "1 1 2 3", "1 1 2", "1 1",
		"1", ""};
	for (const char* chain : undone) {
		Key("z", kCtrl);
		EXPECT_EQ(Chain(), chain);
	}
	EXPECT_EQ(Title().find("song"), std::string::npos);
	Key("y", kCtrl);
	Key("y", kCtrl);
	EXPECT_EQ(Chain(), "1 1");
	CloseAndQuit();
}

TEST_F(SongKeyTest, SongModeGoesToTheFirstEntrysSceneAndNeedsAChain)
{
	Start();
	MakeScenes();
	Key("j");
	EXPECT_EQ(Title().find("song"), std::string::npos);
	GoToScene(1);
	Key("a");
	GoToScene(0);
	Key("a");
	EXPECT_EQ(Chain(), "2 1");
	Key("j");
	EXPECT_NE(Title().find(" [song 1/2]"), std::string::npos) << Title();
	int32 scene = -1;
	testsupport::RunOnLooper(app, [&] { scene = app->song.currentScene; });
	EXPECT_EQ(scene, 1);
	Key("j");
	EXPECT_NE(Title().find(" [song: 2 (1)]"), std::string::npos) << Title();
	CloseAndQuit();
}

}  // namespace
}  // namespace shelltest
