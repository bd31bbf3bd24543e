// Scenes in the program: the keys and the title, deleting after the question and undoing it,
// the scenes kept through a session file and its autosave, and a MIDI program change beyond
// the scenes changing nothing.
#include <Alert.h>

#include <gtest/gtest.h>

#include <string>

#include "KlapoMessages.h"
#include "SessionFile.h"
#include "Sessions.h"
#include "ShellFixture.h"
#include "TestSupport.h"
#include "display/headless/HeadlessDisplay.h"

using namespace shelltest;

namespace {

class SceneTest : public ShellTest {
protected:
	std::string Title()
	{
		Settle();
		std::string title;
		EXPECT_EQ(headless::WaitIdle(app->mainWindow), B_OK);
		EXPECT_TRUE(testsupport::WithLock(app->mainWindow,
			[&] { title = app->mainWindow->Title(); }));
		return title;
	}

	void Key(const char* bytes, uint32 modifiers = 0)
	{
		ASSERT_EQ(headless::KeyPress(app->mainWindow, bytes, modifiers), B_OK);
		// The window passes the key on to the application.
		ASSERT_EQ(headless::WaitIdle(app->mainWindow), B_OK);
		Settle();
	}

	// x asks first: the application waits for the answer, so there is nothing to settle.
	BAlert* DeleteKey()
	{
		EXPECT_EQ(headless::KeyPress(app->mainWindow, "x"), B_OK);
		return WaitForAlert();
	}

	// A hit on step `step` of track 0, as a track view's edit makes it.
	void Hit(int32 step)
	{
		OnMainWindow([&] {
			TrackEdit edit;
			app->song.history.Begin(&edit, 1);
			app->song.tracks[0].hits[step] = 1;
			app->song.history.Commit(&edit);
		});
	}

	uint8 HitAt(int32 step) { return app->song.tracks[0].hits[step]; }

	// Presses the key in the alert and waits until it is gone.
	void AnswerAndWait(BAlert* alert, const char* key)
	{
		Answer(alert, key);
		EXPECT_TRUE(WaitGone(alert));
		Settle();
	}
};

TEST_F(SceneTest, KeysMakeChooseAndDeleteScenesAndTheTitleSaysWhichPlays)
{
	Start();
	const std::string plain = Title();
	EXPECT_EQ(plain.find("scene"), std::string::npos);
	Hit(10);
	Key("n");
	EXPECT_NE(Title().find(" [scene 2/2]"), std::string::npos) << Title();
	Hit(20);
	Key("n");
	Hit(30);
	EXPECT_NE(Title().find(" [scene 3/3]"), std::string::npos);

	// Stopped, a choice is at once.
	Key("1");
	EXPECT_NE(Title().find(" [scene 1/3]"), std::string::npos);
	EXPECT_EQ(HitAt(10), 1);
	EXPECT_EQ(HitAt(20), 0);
	Key("\x0c");  // Page Down
	EXPECT_NE(Title().find(" [scene 2/3]"), std::string::npos);
	EXPECT_EQ(HitAt(20), 1);
	EXPECT_EQ(HitAt(30), 0);
	Key("\x0b", B_SHIFT_KEY);  // Shift+Page Up
	Key("\x0b");  // no scene before the first
	EXPECT_NE(Title().find(" [scene 1/3]"), std::string::npos);
	Key("9");  // no such scene
	EXPECT_NE(Title().find(" [scene 1/3]"), std::string::npos);

	// Deleting asks; Escape keeps the scene, Enter deletes it, undo brings it back.
	Key("3");
	BAlert* alert = DeleteKey();
	ASSERT_NE(alert, nullptr);
	EXPECT_EQ(std::string(alert->Text()), "delete scene 3 of 3? (undo brings it back)");
	AnswerAndWait(alert, "\x1b");
	EXPECT_NE(Title().find(" [scene 3/3]"), std::string::npos);
	alert = DeleteKey();
	ASSERT_NE(alert, nullptr);
	AnswerAndWait(alert, "\n");
	EXPECT_NE(Title().find(" [scene 2/2]"), std::string::npos);
	EXPECT_EQ(HitAt(30), 0);
	Key("z", B_COMMAND_KEY | B_CONTROL_KEY);
	EXPECT_NE(Title().find(" [scene 3/3]"), std::string::npos);
	EXPECT_EQ(HitAt(30), 1);

	// Undoing an edit of scene 1 from scene 3 goes back to scene 1 and undoes it there: first
	// the hit on step 30 (scene 3), then the new scene 3, then the hit on step 20 (scene 2).
	Key("1");
	for (int32 i = 0; i < 3; i++)
		Key("z", B_COMMAND_KEY | B_CONTROL_KEY);
	EXPECT_NE(Title().find(" [scene 2/2]"), std::string::npos);
	EXPECT_EQ(HitAt(20), 0);
	CloseAndQuit();
}

TEST_F(SceneTest, ScenesComeBackFromTheSessionFileAndTheAutosave)
{
	Start();
	Hit(10);
	Key("n");
	Hit(20);
	Key("n");
	Key("2");
	const std::string path = sounds.Path("three.klapo");
	status_t status = B_ERROR;
	ASSERT_TRUE(testsupport::RunOnLooper(app, [&] { status = app->sessions->SaveTo(path); }));
	ASSERT_EQ(status, B_OK);
	std::unique_ptr<SessionState> saved(new SessionState());
	ASSERT_EQ(ReadSessionFile(path.c_str(), saved.get(), nullptr), B_OK);
	EXPECT_EQ(saved->scenes.size(), 3u);
	EXPECT_EQ(saved->currentScene, 1);
	EXPECT_EQ(saved->scenes[0].tracks[0].hits[20], 0);
	EXPECT_EQ(saved->scenes[0].tracks[0].hits[10], 1);
	CloseAndQuit();

	Start({path});
	EXPECT_NE(Title().find(" [scene 2/3]"), std::string::npos) << Title();
	EXPECT_EQ(HitAt(20), 1);
	Key("1");
	EXPECT_NE(Title().find(" [scene 1/3]"), std::string::npos) << Title();
	EXPECT_EQ(HitAt(20), 0);
	EXPECT_EQ(HitAt(10), 1);
	// An autosave holds them too: it is the same capture.
	std::unique_ptr<SessionState> captured;
	ASSERT_TRUE(testsupport::RunOnLooper(app, [&] { captured = app->sessions->Capture(); }));
	EXPECT_EQ(captured->scenes.size(), 3u);
	EXPECT_EQ(captured->currentScene, 0);
	EXPECT_EQ(captured->scenes[1].tracks[0].hits[20], 1);

	// A program change names a scene by number; one beyond the scenes changes nothing.
	BMessage beyond(MSG_SCENE);
	beyond.AddInt32("index", 40);
	beyond.AddBool("atOnce", false);
	Post(&beyond);
	EXPECT_NE(Title().find(" [scene 1/3]"), std::string::npos);
	// Which scene is current is part of the session: saved, it closes without a question.
	ASSERT_TRUE(testsupport::RunOnLooper(app, [&] { status = app->sessions->SaveTo(path); }));
	CloseAndQuit();
}

}  // namespace
