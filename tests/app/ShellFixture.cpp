#include "ShellFixture.h"

#include "KlapoPlayer.h"

#include <Alert.h>
#include <AppDefs.h>
#include <Looper.h>
#include <OS.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "TestSupport.h"
#include "display/headless/HeadlessDisplay.h"

namespace shelltest {

TempFolder::TempFolder(const char* prefix)
{
	std::string pattern = std::string("/tmp/") + prefix + "-XXXXXX";
	std::vector<char> buffer(pattern.begin(), pattern.end());
	buffer.push_back('\0');
	if (mkdtemp(buffer.data()) != nullptr)
		fPath = buffer.data();
}

TempFolder::~TempFolder()
{
	std::error_code ignored;
	if (!fPath.empty())
		std::filesystem::remove_all(fPath, ignored);
}

static void Put16(std::string& out, uint16 v)
{
	out.push_back((char)(v & 0xff));
	out.push_back((char)(v >> 8));
}

static void Put32(std::string& out, uint32 v)
{
	Put16(out, (uint16)(v & 0xffff));
	Put16(out, (uint16)(v >> 16));
}

void WriteWav(const std::string& path, int32 frames)
{
	std::string data;
	for (int32 i = 0; i < frames; i++)
		Put16(data, (uint16)(int16)((i / 50) % 2 ? 3000 : -3000));
	std::string wav = "RIFF";
	Put32(wav, 36 + (uint32)data.size());
	wav += "WAVEfmt ";
	Put32(wav, 16);
	Put16(wav, 1);           // PCM
	Put16(wav, 1);           // mono
	Put32(wav, 44100);
	Put32(wav, 44100 * 2);   // bytes per second
	Put16(wav, 2);           // block align
	Put16(wav, 16);          // bits
	wav += "data";
	Put32(wav, (uint32)data.size());
	wav += data;
	WriteBytes(path, wav);
}

void WriteBytes(const std::string& path, const std::string& bytes)
{
	std::ofstream out(path, std::ios::binary | std::ios::trunc);
	out << bytes;
}

std::string ReadBytes(const std::string& path)
{
	std::ifstream in(path, std::ios::binary);
	std::stringstream all;
	all << in.rdbuf();
	return all.str();
}

ShellTest::ShellTest()
	: config("klapo-shell-config"), sounds("klapo-shell-sounds"), state("klapo-shell-state")
{
}

void ShellTest::SetUp()
{
	ASSERT_FALSE(config.Path().empty());
	ASSERT_FALSE(sounds.Path().empty());
	setenv("XDG_CONFIG_HOME", config.Path().c_str(), 1);
	ASSERT_FALSE(state.Path().empty());
	setenv("XDG_STATE_HOME", state.Path().c_str(), 1);  // the autosave and the running mark
}

void ShellTest::TearDown()
{
	if (app != nullptr)
		CloseAndQuit();
}

void ShellTest::Start(const std::vector<std::string>& files, bool recover)
{
	ASSERT_EQ(app, nullptr);
	app = new Klapo();
	app->syncOptions = sync;
	if (recover)
		app->RecoverAtStartup();
	for (const std::string& file : files) {
		if (file.size() > 6 && file.compare(file.size() - 6, 6, ".klapo") == 0)
			app->SetStartupSession(file.c_str());
		else
			app->AddStartupFile(file.c_str());
	}

	testing::internal::CaptureStdout();
	// Only the looper: the headless display needs no main-thread loop. The application has
	// queued its B_READY_TO_RUN when it was made.
	ASSERT_GE(app->BLooper::Run(), 0);
	Settle();
	fflush(stdout);
	startupOutput = testing::internal::GetCapturedStdout();
	ASSERT_TRUE(app->startupDone);
	// Read on the application's thread: a quit that a test posts sets the player to null there.
	ASSERT_TRUE(testsupport::RunOnLooper(app, [&] {
		startedWindow = app->mainWindow;
		startedPlayer = app->player;
	}));
	ASSERT_EQ(headless::WaitIdle(app->mainWindow), B_OK);
}

void ShellTest::CloseAndQuit()
{
	thread_id loop = app->Thread();
	BLooper* ending[] = {startedWindow, startedPlayer};
	if (BLooper::IsAlive(startedWindow)) {
		// A quit the test posted may take the window away meanwhile; the loop ends either way.
		const status_t pressed = headless::PressCloseButton(startedWindow);
		ASSERT_TRUE(pressed == B_OK || !BLooper::IsAlive(startedWindow)) << pressed;
	} else {
		app->PostMessage(B_QUIT_REQUESTED);
	}
	status_t ignored;
	wait_for_thread(loop, &ignored);

	// The main window and the player end on their own; then what BApplication::Run does once
	// the loop has ended.
	for (BLooper* looper : ending)
		EXPECT_TRUE(testsupport::WaitFor([&] { return !BLooper::IsAlive(looper); }));
	BLooper::QuitRunning(app);
	delete app;
	app = nullptr;
}

void ShellTest::Settle()
{
	KlapoPlayer* player = nullptr;
	BLooper* window = nullptr;
	ASSERT_TRUE(testsupport::RunOnLooper(app, [&] {
		player = app->player;
		window = app->mainWindow;
	}));
	// What it posted to the main window (cursors, redraws) has been drawn, unless this thread
	// holds the window.
	if (window != nullptr && BLooper::LockIfAlive(window) == B_OK) {
		bool windowHeldHere = window->CountLocks() > 1;
		window->Unlock();
		if (!windowHeldHere) {
			ASSERT_TRUE(testsupport::RunOnLooper(window, [] {}) || !BLooper::IsAlive(window));
		}
	}
	// What the application handed on to the player (a play command, say) has been handled
	// too, unless this thread holds the player to keep it from that. (Lock fails, touching
	// nothing, once the player is gone.)
	if (player == nullptr || !player->Lock())
		return;
	bool heldHere = player->CountLocks() > 1;
	player->Unlock();
	if (!heldHere) {
		ASSERT_TRUE(testsupport::RunOnLooper(player, [] {}) || !BLooper::IsAlive(player));
	}
}

void ShellTest::Post(BMessage* message)
{
	ASSERT_EQ(app->PostMessage(message), B_OK);
	Settle();
}

void ShellTest::OnMainWindow(const std::function<void()>& fn)
{
	ASSERT_TRUE(testsupport::RunOnLooper(app->mainWindow, fn));
}

std::string ShellTest::NameOf(int32 which)
{
	std::string name;
	EXPECT_EQ(headless::WaitIdle(app->mainWindow), B_OK);
	EXPECT_TRUE(testsupport::WithLock(app->mainWindow,
		[&] { name = app->mainWindow->dataViews[which]->nameText; }));
	return name;
}

BAlert* ShellTest::WaitForAlert()
{
	BAlert* alert = nullptr;
	testsupport::WaitFor([&] {
		for (BWindow* window : headless::Windows()) {
			BAlert* candidate = dynamic_cast<BAlert*>(window);
			bool showing = false;
			if (candidate != nullptr)
				testsupport::WithLock(candidate, [&] { showing = !candidate->IsHidden(); });
			if (showing)
				alert = candidate;
		}
		return alert != nullptr;
	});
	if (alert == nullptr)
		ADD_FAILURE() << "no alert showed";
	return alert;
}

std::string ShellTest::AlertText(BAlert* alert)
{
	if (alert == nullptr)
		return "";
	EXPECT_EQ(alert->CountButtons(), 1);
	return std::string(alert->Title()) + "|" + alert->Text();
}

void ShellTest::Dismiss(BAlert* alert)
{
	// The alert may be a moment from being on screen when it is first seen.
	if (alert == nullptr)
		return;
	Answer(alert, "\n");
	// Gone before this returns: the next WaitForAlert would otherwise find it again.
	EXPECT_TRUE(WaitGone(alert)) << "the alert stayed after its button was pressed";
}

bool ShellTest::WaitGone(BAlert* alert)
{
	return testsupport::WaitFor([&] {
		for (BWindow* window : headless::Windows()) {
			if (window != alert)
				continue;
			bool showing = false;
			testsupport::WithLock(alert, [&] { showing = !alert->IsHidden(); });
			return !showing;
		}
		return true;
	});
}

void ShellTest::Answer(BAlert* alert, const char* key)
{
	// The key going down presses the button and the alert goes; its key up may then find no
	// window, which is no failure.
	EXPECT_TRUE(testsupport::WaitFor([&] { return headless::KeyDown(alert, key) == B_OK; }));
	headless::KeyUp(alert, key);
}

}  // namespace shelltest
