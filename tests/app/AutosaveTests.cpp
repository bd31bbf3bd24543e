// Autosaves: each run its own, a crashed run's kept until it is recovered or discarded (through
// plain starts, other runs of the same user and a recovery that fails), the alert that offers
// it at start, and autosave failures said in the window once for each new problem.
#include <Alert.h>
#include <AtomicWrite.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "Autosaves.h"
#include "KlapoMessages.h"
#include "SessionFile.h"
#include "SessionFixtures.h"
#include "Sessions.h"
#include "ShellFixture.h"
#include "TestSupport.h"
#include "display/headless/HeadlessDisplay.h"

using namespace shelltest;

namespace {

std::vector<std::string> Names(const std::string& folder)
{
	std::vector<std::string> names;
	std::error_code error;
	for (const auto& entry : std::filesystem::directory_iterator(folder, error))
		names.push_back(entry.path().filename().string());
	std::sort(names.begin(), names.end());
	return names;
}

void SetAge(const std::string& path, time_t secondsAgo)
{
	timespec times[2] = {{time(nullptr) - secondsAgo, 0}, {time(nullptr) - secondsAgo, 0}};
	ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// Work a run autosaved before it was killed: the kernel closes a killed process's files, so
// its lock goes and its files stay, as they do when this object goes without Finish.
std::string Crash(const std::string& folder, const SessionState& work,
	const std::string& session = "")
{
	Autosaves run(folder);
	std::string reason;
	EXPECT_EQ(run.Write(work, session, &reason), B_OK) << reason;
	return run.Path();
}

TEST(Autosaves, EveryRunHasItsOwnAndADeadRunsStaysUntilRecoveredOrDiscarded)
{
	TempFolder state("klapo-autosaves");
	const std::string folder = state.Path("deep/klapo");
	SessionState work;
	work.tracks[0].speed = 0.5f;

	Autosaves quiet(folder);
	EXPECT_FALSE(std::filesystem::exists(folder)) << "nothing before the first autosave";
	const std::string crashed = Crash(folder, work, "/music/song.klapo");
	Autosaves living(folder);
	ASSERT_EQ(living.Write(SessionState(), "", nullptr), B_OK);
	std::string cleanPath;
	{
		Autosaves clean(folder);
		ASSERT_EQ(clean.Write(SessionState(), "", nullptr), B_OK);
		clean.Finish();
		cleanPath = clean.Path();
	}
	EXPECT_NE(crashed, living.Path());
	SetAge(cleanPath, 10);
	SetAge(crashed, 20);

	// The living run is nobody's to touch; the crashed one comes first, whatever its age.
	std::vector<Autosaves::Left> dead = quiet.Dead();
	ASSERT_EQ(dead.size(), 2u);
	EXPECT_EQ(dead[0].path, crashed);
	EXPECT_TRUE(dead[0].Unclean());
	EXPECT_EQ(dead[0].session, "/music/song.klapo");
	EXPECT_EQ(dead[1].path, cleanPath);
	EXPECT_FALSE(dead[1].Unclean());

	// Of the clean ends the newest few stay, the oldest go first; the crashed one stays.
	std::vector<std::string> cleanPaths;
	for (size_t n = 0; n < Autosaves::kKept + 2; n++) {
		Autosaves run(folder);
		ASSERT_EQ(run.Write(SessionState(), "", nullptr), B_OK);
		run.Finish();
		cleanPaths.push_back(run.Path());
		SetAge(run.Path(), 100 - (time_t)n);
	}
	SetAge(cleanPath, 200);
	// The one autosave older builds kept: still there for klapo --recover, never removed.
	const std::string shared = folder + "/autosave.klapo";
	ASSERT_EQ(WriteSessionFile(shared.c_str(), work, nullptr), B_OK);
	SetAge(shared, 300);
	quiet.Prune();
	EXPECT_TRUE(std::filesystem::exists(shared));
	EXPECT_EQ(quiet.Dead().back().path, shared);
	std::filesystem::remove(shared);
	EXPECT_FALSE(std::filesystem::exists(cleanPath));
	EXPECT_FALSE(std::filesystem::exists(cleanPaths[0]));
	EXPECT_FALSE(std::filesystem::exists(cleanPaths[1]));
	for (size_t n = 2; n < cleanPaths.size(); n++)
		EXPECT_TRUE(std::filesystem::exists(cleanPaths[n])) << n;
	EXPECT_TRUE(std::filesystem::exists(crashed));
	EXPECT_TRUE(std::filesystem::exists(living.Path()));
	std::unique_ptr<SessionState> read(new SessionState());
	ASSERT_EQ(ReadSessionFile(crashed.c_str(), read.get(), nullptr), B_OK);
	EXPECT_EQ((float)read->tracks[0].speed, 0.5f);

	// Recovered, it is one of the clean ends; discarded, it is gone with its mark.
	quiet.Recovered(quiet.Dead()[0]);
	EXPECT_FALSE(quiet.Dead()[0].Unclean());
	const std::string second = Crash(folder, work);
	ASSERT_TRUE(quiet.Dead()[0].Unclean());
	quiet.Discard(quiet.Dead()[0]);
	EXPECT_FALSE(std::filesystem::exists(second));
	const std::string leaf = std::filesystem::path(second).filename().string();
	const std::string id = leaf.substr(strlen("autosave-"), leaf.size() - strlen("autosave-.klapo"));
	for (const std::string& name : Names(folder))
		EXPECT_EQ(name.find(id), std::string::npos) << name;
	EXPECT_FALSE(quiet.Dead()[0].Unclean());
}

class AutosaveTest : public ShellTest {
protected:
	std::string Folder() const { return state.Path("klapo"); }

	// Every field away from its start-up value; no sounds, so recovering asks nothing.
	std::unique_ptr<SessionState> Work()
	{
		std::unique_ptr<SessionState> work = BusySession(sounds.Path());
		for (int32 t = 0; t < kTrackCount; t++)
			work->tracks[t].sound.clear();
		return work;
	}

	std::unique_ptr<SessionState> Snapshot()
	{
		std::unique_ptr<SessionState> now;
		EXPECT_TRUE(testsupport::RunOnLooper(app, [&] { now = app->sessions->Capture(); }));
		return now;
	}

	void EditEvents(int32 track, int32 step, float value)
	{
		OnMainWindow([&] {
			TrackEdit edit;
			app->song.history.Begin(&edit, 1u << track);
			app->song.tracks[track].events[step] = value;
			app->song.history.Commit(&edit);
		});
	}

	// The autosave now, and what it printed.
	std::string AutosaveNow()
	{
		fflush(stdout);
		testing::internal::CaptureStdout();
		EXPECT_TRUE(testsupport::RunOnLooper(app, [&] { app->sessions->AutosaveNow(); }));
		fflush(stdout);
		return testing::internal::GetCapturedStdout();
	}

	// Alerts that exist now: one is made on the application's thread before it shows.
	int32 Alerts()
	{
		int32 count = 0;
		for (BWindow* window : headless::Windows())
			count += dynamic_cast<BAlert*>(window) != nullptr ? 1 : 0;
		return count;
	}

	void PressButton(BAlert* alert, int32 index)
	{
		BPoint where;
		ASSERT_TRUE(testsupport::WithLock(alert, [&] {
			BRect frame = alert->ButtonFrame(index);
			where = BPoint((frame.left + frame.right) / 2, (frame.top + frame.bottom) / 2);
		}));
		EXPECT_TRUE(testsupport::WaitFor([&] { return headless::MouseDown(alert, where) == B_OK; }));
		headless::MouseUp(alert, where);
	}

	void AllAlertsGone()
	{
		EXPECT_TRUE(testsupport::WaitFor([&] { return Alerts() == 0; }));
	}
};

TEST_F(AutosaveTest, ACrashedRunsAutosaveOutlivesEveryOtherRunUntilItIsRecovered)
{
	struct Case {
		const char* what;
		// Between the crash and klapo --recover.
		std::function<void(const std::string& crashed)> after;
		bool recoverable;
	};
	const Case cases[] = {
		{"a plain start and quit, the alert answered \"not now\"",
			[this](const std::string&) {
				Start();
				Answer(WaitForAlert(), "\x1b");
				AllAlertsGone();
				CloseAndQuit();
			}, true},
		{"another run of the user, edited and autosaved, quits cleanly",
			[this](const std::string&) {
				Start();
				Answer(WaitForAlert(), "\x1b");
				AllAlertsGone();
				EditEvents(2, 30, 1.0f);
				EXPECT_EQ(AutosaveNow(), "");
				CloseAndQuit();
			}, true},
		{"klapo --recover of it cut short, then an edit and a quit",
			[this](const std::string& crashed) {
				std::string text = ReadBytes(crashed);
				WriteBytes(crashed, text.substr(0, text.size() / 2));
				Start({}, true);
				BAlert* alert = WaitForAlert();
				std::string shown = AlertText(alert);
				EXPECT_EQ(shown.rfind("can't recover|can't recover " + crashed + ": ", 0), 0u)
					<< shown;
				Dismiss(alert);
				AllAlertsGone();
				EditEvents(2, 30, 1.0f);
				CloseAndQuit();
			}, false},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.what);
		std::filesystem::remove_all(Folder());
		std::unique_ptr<SessionState> work = Work();
		const std::string crashed = Crash(Folder(), *work);
		const std::string bytes = ReadBytes(crashed);
		// Two Klapos of one user: this one runs beside the whole case.
		Autosaves beside(Folder());
		ASSERT_EQ(beside.Write(SessionState(), "", nullptr), B_OK);
		const std::string besideBytes = ReadBytes(beside.Path());

		c.after(crashed);
		EXPECT_EQ(ReadBytes(beside.Path()), besideBytes);
		if (!c.recoverable) {
			EXPECT_EQ(ReadBytes(crashed), bytes.substr(0, bytes.size() / 2));
			std::vector<Autosaves::Left> dead = beside.Dead();
			ASSERT_FALSE(dead.empty());
			EXPECT_EQ(dead[0].path, crashed);
			EXPECT_TRUE(dead[0].Unclean());
			continue;
		}
		EXPECT_EQ(ReadBytes(crashed), bytes);

		Start({}, true);
		EXPECT_NE(startupOutput.find("the last run did not end cleanly; klapo --recover opens "
			"its autosave (" + crashed + ")\n"), std::string::npos) << startupOutput;
		EXPECT_TRUE(SameSession(*work, *Snapshot()));
		EXPECT_TRUE(app->sessions->Path().empty());
		CloseAndQuit();
		// The work is in that run's own autosave now: the next start offers nothing.
		EXPECT_EQ(ReadBytes(crashed), bytes);
		Start();
		EXPECT_EQ(startupOutput.find("did not end cleanly"), std::string::npos) << startupOutput;
		EXPECT_EQ(Alerts(), 0);
		CloseAndQuit();
		Start({}, true);
		EXPECT_TRUE(SameSession(*work, *Snapshot()));
		CloseAndQuit();
	}
}

TEST_F(AutosaveTest, TheAlertAtStartNamesTheSessionAndTheTimeAndItsButtonsDoWhatTheySay)
{
	// klapo --recover with nothing to recover says so; a clean end leaves nothing to offer.
	Start({}, true);
	EXPECT_EQ(AlertText(WaitForAlert()), "nothing to recover|there is no autosave to recover in "
		+ Folder());
	CloseAndQuit();
	AllAlertsGone();
	Start();
	EditEvents(1, 1, 1.0f);
	CloseAndQuit();
	Start();
	EXPECT_EQ(startupOutput.find("did not end cleanly"), std::string::npos) << startupOutput;
	EXPECT_EQ(Alerts(), 0);
	CloseAndQuit();

	std::unique_ptr<SessionState> work = Work();
	std::string crashed = Crash(Folder(), *work, "/music/song.klapo");
	timespec when = {time(nullptr) - 3600, 0};
	timespec times[2] = {when, when};
	ASSERT_EQ(utimensat(AT_FDCWD, crashed.c_str(), times, 0), 0);
	char expected[64];
	tm local;
	localtime_r(&when.tv_sec, &local);
	strftime(expected, sizeof(expected), "%H:%M on %Y-%m-%d", &local);

	// Not now: all stays, and the next start asks again.
	Start();
	BAlert* alert = WaitForAlert();
	ASSERT_NE(alert, nullptr);
	EXPECT_EQ(std::string(alert->Title()), "recover work");
	EXPECT_EQ(std::string(alert->Text()), std::string("a run that did not end cleanly "
		"autosaved song at ") + expected + ".\nrecover that work?");
	ASSERT_EQ(alert->CountButtons(), 3);
	// Only the alert's own answer counts.
	BMessage forged(MSG_RECOVERY_ANSWERED);
	Post(&forged);
	EXPECT_FALSE(SameContent(*work, *Snapshot()));
	Answer(alert, "\x1b");
	AllAlertsGone();
	Settle();
	EXPECT_FALSE(SameContent(*work, *Snapshot()));
	CloseAndQuit();

	// Recover, the default: the work comes back and at once has this run's autosave. The
	// answer reaches the application after the alert has gone: wait for what it does.
	Start();
	Answer(WaitForAlert(), "\n");
	AllAlertsGone();
	EXPECT_TRUE(testsupport::WaitFor([&] { return SameContent(*work, *Snapshot()); }));
	std::vector<Autosaves::Left> dead;
	ASSERT_TRUE(testsupport::RunOnLooper(app, [&] {
		dead = app->sessions->RunAutosaves().Dead();
		EXPECT_TRUE(std::filesystem::exists(app->sessions->RunAutosaves().Path()));
	}));
	for (const Autosaves::Left& left : dead)
		EXPECT_FALSE(left.Unclean()) << left.path;
	CloseAndQuit();

	// Discard: gone, and nothing is offered again.
	crashed = Crash(Folder(), *work);
	Start();
	alert = WaitForAlert();
	ASSERT_NE(alert, nullptr);
	EXPECT_NE(std::string(alert->Text()).find("autosaved an untitled session at "),
		std::string::npos) << alert->Text();
	PressButton(alert, 0);
	AllAlertsGone();
	EXPECT_TRUE(testsupport::WaitFor([&] { return !std::filesystem::exists(crashed); }));
	Settle();
	EXPECT_FALSE(SameContent(*work, *Snapshot()));
	CloseAndQuit();
	Start();
	EXPECT_EQ(Alerts(), 0);
}

TEST_F(AutosaveTest, EachNewAutosaveProblemIsSaidInTheWindowOnce)
{
	const std::string folder = Folder();
	struct Step {
		const char* what;
		std::function<void()> make;
		const char* alert;    // what the alert says; nullptr: no alert
		const char* printed;  // how standard output starts ("": nothing printed)
	};
	auto failRename = [](int error) {
		static int sError;
		sError = error;
		SetAtomicRenameStep([](const char*, const char*) {
			errno = sError;
			return -1;
		});
	};
	const Step steps[] = {
		{"the state folder is a file", [&] { WriteBytes(folder, "not a folder"); },
			" is not a folder", "can't autosave to "},
		{"the same again", [] {}, nullptr, ""},
		{"a folder again", [&] { std::filesystem::remove(folder); }, nullptr, "autosaving to "},
		{"the disk is full", [&] { failRename(ENOSPC); }, "No space left on device",
			"can't autosave to "},
		{"the same again", [] {}, nullptr, ""},
		{"read-only now", [&] { failRename(EROFS); }, "Read-only file system",
			"can't autosave to "},
		{"room again", [] { SetAtomicRenameStep(nullptr); }, nullptr, "autosaving to "},
		{"well still", [] {}, nullptr, ""},
		{"full again", [&] { failRename(ENOSPC); }, "No space left on device",
			"can't autosave to "},
	};

	Start();
	EditEvents(0, 5, 1.0f);
	for (const Step& step : steps) {
		SCOPED_TRACE(step.what);
		step.make();
		std::string printed = AutosaveNow();
		EXPECT_EQ(printed.rfind(step.printed, 0), 0u) << printed;
		if (*step.printed == '\0') {
			EXPECT_EQ(printed, "");
		}
		if (step.alert == nullptr) {
			EXPECT_EQ(Alerts(), 0);
			continue;
		}
		BAlert* alert = WaitForAlert();
		std::string shown = AlertText(alert);
		EXPECT_EQ(shown.rfind("can't autosave|can't autosave to " + folder + "/autosave-", 0),
			0u) << shown;
		EXPECT_NE(shown.find(step.alert), std::string::npos) << shown;
		Dismiss(alert);
		AllAlertsGone();
	}
	SetAtomicRenameStep(nullptr);
}

TEST_F(AutosaveTest, WithNeitherStateHomeNorHomeNoAutosaveIsKeptAndThatIsSaidOnce)
{
	const char* home = getenv("HOME");
	const std::string savedHome = home != nullptr ? home : "";
	unsetenv("XDG_STATE_HOME");
	unsetenv("HOME");
	const bool rootHad = std::filesystem::exists("/.local/state/klapo");
	Start();
	if (home != nullptr)
		setenv("HOME", savedHome.c_str(), 1);
	setenv("XDG_STATE_HOME", state.Path().c_str(), 1);

	const std::string line = "this run keeps no autosave: neither XDG_STATE_HOME nor HOME is set";
	EXPECT_NE(startupOutput.find(line + "\n"), std::string::npos) << startupOutput;
	EXPECT_EQ(startupOutput.find(line), startupOutput.rfind(line)) << startupOutput;
	BAlert* alert = WaitForAlert();
	EXPECT_EQ(AlertText(alert), "can't autosave|" + line
		+ "\nuntil this changes, only saving the session keeps the work");
	Dismiss(alert);
	AllAlertsGone();
	EditEvents(0, 5, 1.0f);
	EXPECT_EQ(AutosaveNow(), "");
	EXPECT_EQ(Alerts(), 0);
	CloseAndQuit();
	EXPECT_EQ(std::filesystem::exists("/.local/state/klapo"), rootHad);
	EXPECT_TRUE(Names(state.Path()).empty());
}

}  // namespace
