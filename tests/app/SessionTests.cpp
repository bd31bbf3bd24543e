// Sessions in the program: a round trip of every field through a fresh program, the title and
// its " *", bad session files, missing sounds, the question on closing a session with changes,
// the autosave at quit and its recovery, and the note after a run that did not end cleanly.
#include <Alert.h>
#include <AppDefs.h>
#include <EntryRef.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

#include "KlapoMessages.h"
#include "SessionFile.h"
#include "SessionFixtures.h"
#include "Sessions.h"
#include "ShellFixture.h"
#include "TestSupport.h"
#include "audio/offline/OfflineAudio.h"
#include "display/headless/HeadlessDisplay.h"

using namespace shelltest;

namespace {

class SessionTest : public ShellTest {
protected:
	// The program's state as a session holds it, read from the store, the windows and the
	// player.
	std::unique_ptr<SessionState> Snapshot()
	{
		std::unique_ptr<SessionState> state(new SessionState());
		CaptureTracks(app->song.tracks, state.get());
		EXPECT_TRUE(testsupport::RunOnLooper(app, [&] {
			for (int32 t = 0; t < kTrackCount; t++)
				state->tracks[t].sound = app->song.soundPaths[t];
		}));
		EXPECT_TRUE(testsupport::WithLock(app->mainWindow, [&] {
			for (int16 t = 0; t < kTrackCount; t++)
				state->tracks[t].zoomed = app->mainWindow->IsZoomed(t);
		}));
		state->microPulsePeriod = app->player->GetMPulseSpeed();
		state->activeTrack = app->activeSound;
		return state;
	}

	std::string Title()
	{
		std::string title;
		EXPECT_EQ(headless::WaitIdle(app->mainWindow), B_OK);
		EXPECT_TRUE(testsupport::WithLock(app->mainWindow,
			[&] { title = app->mainWindow->Title(); }));
		return title;
	}

	// The application's own look for changes, now rather than at its next tick.
	std::string TitleAfterCheck()
	{
		BMessage check(MSG_SESSION_CHECK);
		Post(&check);
		return Title();
	}

	status_t SaveTo(const std::string& path)
	{
		status_t status = B_ERROR;
		EXPECT_TRUE(testsupport::RunOnLooper(app, [&] { status = app->sessions->SaveTo(path); }));
		return status;
	}

	void Choose(const std::string& path)
	{
		BMessage chosen(MSG_SESSION_CHOSEN);
		entry_ref ref(path.c_str());
		chosen.AddRef("refs", &ref);
		ASSERT_EQ(app->PostMessage(&chosen), B_OK);
	}

	// An edit as the track views make one: recorded in the history, so it can be undone.
	void EditEvents(int32 track, int32 step, float value)
	{
		OnMainWindow([&] {
			TrackEdit edit;
			app->song.history.Begin(&edit, 1u << track);
			app->song.tracks[track].events[step] = value;
			app->song.history.Commit(&edit);
		});
	}

	// Every saved field away from its start-up value, on tracks that hold real sounds.
	void MakeEverythingDifferent()
	{
		std::unique_ptr<SessionState> busy = BusySession(sounds.Path());
		OnMainWindow([&] {
			for (int32 t = 0; t < kTrackCount; t++)
				ApplyTrack(busy->tracks[t], &app->song.tracks[t]);
			for (int16 t = 0; t < kTrackCount; t++) {
				if (busy->tracks[t].zoomed)
					app->mainWindow->ChangeZoom(t);
			}
			app->SetActiveSound(busy->activeTrack);
		});
		app->player->SetMPulseSpeed(busy->microPulsePeriod);
	}

	std::vector<std::string> EightSounds()
	{
		std::vector<std::string> files;
		for (int32 t = 0; t < kTrackCount; t++) {
			files.push_back(sounds.Path("sound " + std::to_string(t) + ".wav"));
			WriteWav(files.back(), 4410 + 441 * t);
		}
		return files;
	}
};

TEST_F(SessionTest, EveryFieldComesBackInAFreshProgramBitForBit)
{
	Start(EightSounds());
	MakeEverythingDifferent();
	std::unique_ptr<SessionState> before = Snapshot();
	EXPECT_FALSE(SameContent(*before, SessionState()));
	std::string path = sounds.Path("song.klapo");
	ASSERT_EQ(SaveTo(path), B_OK);
	EXPECT_EQ(Title(), "KlapoKlapoKlapo: song");
	CloseAndQuit();

	Start({path});
	std::unique_ptr<SessionState> after = Snapshot();
	EXPECT_TRUE(SameSession(*before, *after));
	for (int32 t = 0; t < kTrackCount; t++) {
		EXPECT_EQ(after->tracks[t].sound, before->tracks[t].sound) << t;
		EXPECT_EQ(NameOf(t), std::to_string(t) + ": sound " + std::to_string(t) + ".wav");
		EXPECT_NE(app->player->voices[t].load(), nullptr);
	}
	EXPECT_EQ(Title(), "KlapoKlapoKlapo: song");
	// The options window shows the active track's own values.
	EXPECT_TRUE(testsupport::WithLock(app->optionWindow,
		[&] { EXPECT_EQ(app->optionWindow->Which(), before->activeTrack); }));
}

// The whole-step key: on, the title marks it and the session keeps it; off again, the session is
// written as it was before.
TEST_F(SessionTest, TheWholeStepKeyIsKeptInTheSessionAndShownInTheTitle)
{
	Start();
	const std::string path = sounds.Path("steps.klapo");
	ASSERT_EQ(SaveTo(path), B_OK);
	const std::string plain = ReadBytes(path);
	ASSERT_EQ(headless::KeyDown(app->mainWindow, "w"), B_OK);
	ASSERT_EQ(headless::WaitIdle(app->mainWindow), B_OK);  // the key taken before the check
	EXPECT_EQ(TitleAfterCheck(), "KlapoKlapoKlapo: steps * [whole steps]");
	EXPECT_TRUE(app->song.wholeSteps);
	ASSERT_EQ(SaveTo(path), B_OK);
	EXPECT_NE(ReadBytes(path).find("\"wholeSteps\": true"), std::string::npos);
	CloseAndQuit();

	Start({path});
	EXPECT_TRUE(app->song.wholeSteps);
	EXPECT_EQ(Title(), "KlapoKlapoKlapo: steps [whole steps]");
	ASSERT_EQ(headless::KeyDown(app->mainWindow, "w"), B_OK);
	ASSERT_EQ(headless::WaitIdle(app->mainWindow), B_OK);
	EXPECT_EQ(TitleAfterCheck(), "KlapoKlapoKlapo: steps *");
	ASSERT_EQ(SaveTo(path), B_OK);
	EXPECT_EQ(ReadBytes(path), plain);
}

// A session's own Link bar is played and kept when saved again; --link-quantum plays its own
// instead but leaves the session's in the file.
TEST_F(SessionTest, ASessionsLinkQuantumIsPlayedAndKeptUnlessTheCommandLineGivesOne)
{
	Start();
	const std::string path = sounds.Path("bar.klapo");
	ASSERT_EQ(SaveTo(path), B_OK);
	CloseAndQuit();
	std::string text = ReadBytes(path);
	const size_t active = text.find("\"activeTrack\"");
	ASSERT_NE(active, std::string::npos);
	text.insert(active, "\"linkQuantum\": 3, ");
	WriteBytes(path, text);

	Start({path});
	EXPECT_EQ(app->LinkQuantum(), 3);
	EXPECT_EQ(TitleAfterCheck(), "KlapoKlapoKlapo: bar");
	ASSERT_EQ(SaveTo(path), B_OK);
	EXPECT_NE(ReadBytes(path).find("\"linkQuantum\": 3"), std::string::npos);
	CloseAndQuit();

	sync.linkQuantum = 5;
	sync.linkQuantumGiven = true;
	Start({path});
	EXPECT_EQ(app->LinkQuantum(), 5);
	EXPECT_EQ(TitleAfterCheck(), "KlapoKlapoKlapo: bar");
	ASSERT_EQ(SaveTo(path), B_OK);
	EXPECT_NE(ReadBytes(path).find("\"linkQuantum\": 3"), std::string::npos);
	CloseAndQuit();
}

// The MIDI note of each track: the drum its sound's name says, not written; one a session names
// comes back and is saved again; a new sound in the track plays its own name's drum.
TEST_F(SessionTest, ATracksOwnMidiNoteComesBackAndANewSoundTakesItsNamesDrum)
{
	const auto readText = [](const std::string& path) {
		std::ifstream file(path, std::ios::binary);
		return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
	};
	std::vector<std::string> files = EightSounds();
	files[1] = sounds.Path("Kick 01.wav");
	WriteWav(files[1]);
	Start(files);
	PulseMidi& midi = app->player->Midi();
	EXPECT_EQ(midi.Note(1), 36);
	EXPECT_EQ(midi.Note(3), 39);
	const std::string path = sounds.Path("drums.klapo");
	ASSERT_EQ(SaveTo(path), B_OK);
	CloseAndQuit();
	std::string text = readText(path);
	EXPECT_EQ(text.find("midiNote"), std::string::npos);
	size_t at = 0;
	for (int32 t = 0; t <= 2; t++)
		at = text.find("\"loopRight\"", at + 1);
	ASSERT_NE(at, std::string::npos);
	text.insert(at, "\"midiNote\": 50, ");
	std::ofstream(path, std::ios::binary | std::ios::trunc) << text;

	Start({path});
	PulseMidi& opened = app->player->Midi();
	EXPECT_EQ(opened.Note(2), 50);
	EXPECT_EQ(opened.Note(1), 36);
	ASSERT_EQ(SaveTo(path), B_OK);
	text = readText(path);
	EXPECT_NE(text.find("\"midiNote\": 50"), std::string::npos);
	EXPECT_EQ(text.find("midiNote"), text.rfind("midiNote"));

	const std::string snare = sounds.Path("snare.wav");
	WriteWav(snare);
	EXPECT_TRUE(testsupport::RunOnLooper(app, [&] { app->PutSound(2, snare); }));
	EXPECT_EQ(opened.Note(2), 38);
	EXPECT_EQ(opened.ChosenNote(2), -1);
	ASSERT_EQ(SaveTo(path), B_OK);
	EXPECT_EQ(readText(path).find("midiNote"), std::string::npos);
}

TEST_F(SessionTest, TheTitleMarksChangesAndUndoingBackToTheSavedStateClearsTheMark)
{
	Start();
	EXPECT_EQ(Title(), "KlapoKlapoKlapo");
	EditEvents(1, 5, 0.5f);
	EXPECT_EQ(TitleAfterCheck(), "KlapoKlapoKlapo");  // no session yet: no name, no mark
	ASSERT_EQ(SaveTo(sounds.Path("groove.klapo")), B_OK);
	EXPECT_EQ(Title(), "KlapoKlapoKlapo: groove");

	EditEvents(1, 6, 0.25f);
	EXPECT_EQ(TitleAfterCheck(), "KlapoKlapoKlapo: groove *");
	BMessage undo(MSG_UNDO);
	Post(&undo);
	EXPECT_EQ(TitleAfterCheck(), "KlapoKlapoKlapo: groove");
	// Playheads moving and another active track are no changes.
	app->song.tracks[3].position = 100.5f;
	OnMainWindow([&] { app->SetActiveSound(4); });
	EXPECT_EQ(TitleAfterCheck(), "KlapoKlapoKlapo: groove");
}

TEST_F(SessionTest, ABadSessionFileIsRefusedWithItsFirstProblemAndChangesNothing)
{
	std::string good = sounds.Path("good.klapo");
	ASSERT_EQ(WriteSessionFile(good.c_str(), SessionState(), nullptr), B_OK);
	std::string text = ReadBytes(good);
	WriteBytes(sounds.Path("cut.klapo"), text.substr(0, text.size() / 2));
	std::string newer = text;
	newer.replace(newer.find("\"version\": 1"), 12, "\"version\": 7");
	WriteBytes(sounds.Path("newer.klapo"), newer);
	mkdir(sounds.Path("folder.klapo").c_str(), 0755);
	mkfifo(sounds.Path("fifo.klapo").c_str(), 0644);
	ASSERT_EQ(truncate((WriteBytes(sounds.Path("huge.klapo"), "{"), sounds.Path("huge.klapo")).c_str(),
		17 * 1024 * 1024), 0);

	struct Case {
		const char* file;
		const char* problem;
	};
	const Case cases[] = {
		{"cut.klapo", "parse error at line "},
		{"newer.klapo", "written by a newer klapo"},
		{"folder.klapo", "directory"},
		{"fifo.klapo", "not a regular file"},
		{"huge.klapo", "larger than 16 MiB"},
		{"absent.klapo", "No such file or directory"},
	};

	Start(EightSounds());
	MakeEverythingDifferent();
	ASSERT_EQ(SaveTo(sounds.Path("mine.klapo")), B_OK);
	std::unique_ptr<SessionState> before = Snapshot();
	for (const Case& bad : cases) {
		Choose(sounds.Path(bad.file));
		BAlert* alert = WaitForAlert();
		std::string shown = AlertText(alert);
		std::string start = "can't open session|can't open session " + sounds.Path(bad.file) + ": ";
		EXPECT_EQ(shown.compare(0, start.size(), start), 0) << shown;
		EXPECT_NE(shown.find(bad.problem), std::string::npos) << bad.file << ": " << shown;
		Dismiss(alert);
		Settle();
		EXPECT_TRUE(SameSession(*before, *Snapshot())) << bad.file;
		EXPECT_EQ(Title(), "KlapoKlapoKlapo: mine") << bad.file;
	}
}

TEST_F(SessionTest, MissingSoundsLeaveTheirTracksEmptyAndAreListedInOneAlert)
{
	WriteWav(sounds.Path("here.wav"));
	std::unique_ptr<SessionState> state(new SessionState());
	state->tracks[0].sound = sounds.Path("here.wav");
	state->tracks[2].sound = sounds.Path("gone.wav");
	state->tracks[5].sound = "/nowhere/lost.flac";
	state->tracks[5].speed = 0.25f;
	std::string path = sounds.Path("moved.klapo");
	ASSERT_EQ(WriteSessionFile(path.c_str(), *state, nullptr), B_OK);

	Start();
	Choose(path);
	BAlert* alert = WaitForAlert();
	EXPECT_EQ(AlertText(alert), "sounds not found|these sound files were not found, their "
		"tracks stay empty:\n" + sounds.Path("gone.wav") + "\n/nowhere/lost.flac");
	Dismiss(alert);
	Settle();
	EXPECT_EQ(NameOf(0), "0: here.wav");
	EXPECT_EQ(NameOf(2), "2: empty");
	EXPECT_EQ(NameOf(5), "5: empty");
	EXPECT_EQ(app->player->voices[2].load(), nullptr);
	EXPECT_EQ((float)app->song.tracks[5].speed, 0.25f);
	// The session still names them: saved again, nothing of it is lost.
	EXPECT_EQ(TitleAfterCheck(), "KlapoKlapoKlapo: moved");
}

TEST_F(SessionTest, SavingWithSoundsMakesAFolderThatOpensWhereverItGoes)
{
	std::filesystem::create_directories(sounds.Path("kit"));
	std::vector<std::string> files = {sounds.Path("kick.wav"), sounds.Path("kit/kick.wav"),
		sounds.Path("snare.wav"), sounds.Path("kick.wav")};
	for (const std::string& file : files)
		WriteWav(file, file == files[1] ? 8820 : 4410);
	Start(files);
	BMessage withSounds(MSG_SAVE_WITH_SOUNDS);
	Post(&withSounds);  // shows the save panel; its answer comes next
	BMessage answer(B_SAVE_REQUESTED);
	entry_ref folder(sounds.Path().c_str());
	answer.AddRef("directory", &folder);
	answer.AddString("name", "gig");
	Post(&answer);

	std::string own = sounds.Path("gig");
	EXPECT_EQ(app->sessions->Path(), own + "/gig.klapo");
	EXPECT_EQ(ReadBytes(own + "/kick.wav"), ReadBytes(files[0]));
	EXPECT_EQ(ReadBytes(own + "/kick-2.wav"), ReadBytes(files[1]));
	EXPECT_EQ(ReadBytes(own + "/snare.wav"), ReadBytes(files[2]));
	EXPECT_EQ(std::distance(std::filesystem::directory_iterator(own),
		std::filesystem::directory_iterator()), 4);  // one copy of the sound two tracks share
	EXPECT_NE(ReadBytes(own + "/gig.klapo").find("\"sound\": \"kick-2.wav\""),
		std::string::npos);
	EXPECT_EQ(Title(), "KlapoKlapoKlapo: gig");
	CloseAndQuit();

	// Moved away from the sounds it was made from, it still finds every one.
	std::string moved = state.Path("elsewhere");
	std::filesystem::rename(own, moved);
	std::filesystem::remove_all(sounds.Path("kit"));
	Start({moved + "/gig.klapo"});
	EXPECT_EQ(NameOf(1), "1: kick-2.wav");
	for (int32 t = 0; t < 4; t++)
		EXPECT_NE(app->player->voices[t].load(), nullptr) << t;
	EXPECT_EQ(app->song.soundPaths[3], moved + "/kick.wav");
}

// Two sessions whose tracks all run in step, each from its own place. A pulse that saw some
// tracks of one and some of the other would leave them out of step for good.
TEST_F(SessionTest, OpeningWhilePlayingReplacesEveryTrackBetweenTwoPulses)
{
	std::string paths[2] = {sounds.Path("a.klapo"), sounds.Path("b.klapo")};
	for (int32 which = 0; which < 2; which++) {
		std::unique_ptr<SessionState> state(new SessionState());
		state->microPulsePeriod = 1000;
		for (TrackState& track : state->tracks) {
			track.speed = 1.0f;
			track.position = which == 0 ? 10.0f : 400.0f;
		}
		ASSERT_EQ(WriteSessionFile(paths[which].c_str(), *state, nullptr), B_OK);
	}
	Start();
	app->player->SetMPulseSpeed(1000);
	BMessage play(MSG_PLAY);
	Post(&play);
	ASSERT_TRUE(testsupport::WaitFor([&] { return app->player->IsPlaying(); }));

	// Pulses go out in bursts (those due within a span together), so opening goes on until
	// a few bursts have landed between an open and the look at its playheads.
	int32 advanced = 0;
	for (int32 i = 0; i < 40 || (advanced < 3 && i < 20000); i++) {
		ASSERT_TRUE(testsupport::RunOnLooper(app, [&] { app->sessions->Open(paths[i % 2]); }));
		float positions[kTrackCount];
		app->player->BetweenPulses([&] {
			for (int32 t = 0; t < kTrackCount; t++)
				positions[t] = app->song.tracks[t].position;
		});
		for (int32 t = 1; t < kTrackCount; t++)
			ASSERT_EQ(positions[t], positions[0]) << "open " << i << ", track " << t;
		if (positions[0] != (i % 2 == 0 ? 10.0f : 400.0f))
			advanced++;
	}
	EXPECT_TRUE(app->player->IsPlaying());
	EXPECT_GE(advanced, 3);
	Post(&play);
}

// A WAV of one second at one constant level.
void WriteLevelWav(const std::string& path, int16 level)
{
	auto put = [](std::string& out, uint32 value, int32 bytes) {
		for (int32 i = 0; i < bytes; i++)
			out.push_back((char)((value >> (8 * i)) & 0xff));
	};
	const uint32 frames = 44100;
	std::string wav = "RIFF";
	put(wav, 36 + frames * 2, 4);
	wav += "WAVEfmt ";
	put(wav, 16, 4);
	put(wav, 1, 2);
	put(wav, 1, 2);
	put(wav, 44100, 4);
	put(wav, 44100 * 2, 4);
	put(wav, 2, 2);
	put(wav, 16, 2);
	wav += "data";
	put(wav, frames * 2, 4);
	for (uint32 i = 0; i < frames; i++)
		put(wav, (uint16)level, 2);
	WriteBytes(path, wav);
}

// The same through the offline audio device: every track of one session plays a sound of one
// level, of the other a sound of another, and every pulse starts all eight. Whatever the
// moment of each open, what sounds is voices of one session only, never some of each. (The
// old voices stop within one device buffer of each other, so a stretch may hold some of one
// session's voices.) The two levels are chosen so that every count of each gives its own sum.
TEST_F(SessionTest, NoPulseSoundsAMixOfTheOldAndTheNewTracks)
{
	const int16 levels[2] = {1638, 426};  // about 0.05 and 0.013
	std::string paths[2] = {sounds.Path("loud.klapo"), sounds.Path("soft.klapo")};
	for (int32 which = 0; which < 2; which++) {
		std::string sound = sounds.Path(which == 0 ? "loud.wav" : "soft.wav");
		WriteLevelWav(sound, levels[which]);
		std::unique_ptr<SessionState> state(new SessionState());
		for (TrackState& track : state->tracks) {
			track.sound = sound;
			track.speed = 1.0f;
			for (int32 i = 0; i < kStepCount; i++) {
				track.gain[i] = 1.0f;
				track.hits[i] = 1;
			}
		}
		ASSERT_EQ(WriteSessionFile(paths[which].c_str(), *state, nullptr), B_OK);
	}
	Start();
	ASSERT_TRUE(testsupport::RunOnLooper(app, [&] { app->sessions->Open(paths[0]); }));

	// This thread stands in for the sound thread: a pulse, then 10 ms of sound, and again, for
	// as long as the sessions are being opened.
	constexpr int32 kPulseFrames = 441;
	constexpr int32 kOpens = 20;
	std::vector<float> out;
	std::atomic<bool> done{false};
	std::atomic<int32> pulsed{0};
	std::thread pulses([&] {
		std::vector<float> block(kPulseFrames * 2);
		while (!done) {
			app->player->Pulse();
			offline_audio_render(block.data(), kPulseFrames);
			out.insert(out.end(), block.begin(), block.end());
			pulsed++;
			snooze(500);
		}
	});
	// A few pulses between two opens, however busy the machine: each session is heard long
	// enough to be told apart, whatever the moment of the open within a pulse.
	constexpr int32 kPulsesBetweenOpens = 3;
	for (int32 opens = 1; opens <= kOpens; opens++) {
		const int32 before = pulsed;
		const bool heard = testsupport::WaitFor([&] { return pulsed >= before + kPulsesBetweenOpens; });
		EXPECT_TRUE(heard) << "the pulse thread stopped";
		if (!heard)
			break;
		EXPECT_TRUE(testsupport::RunOnLooper(app, [&] { app->sessions->Open(paths[opens % 2]); }));
	}
	done = true;
	pulses.join();

	// Runs of one level longer than a restart's fade: each must be voices of one session.
	auto ofOneSession = [&](float level) {
		for (int32 which = 0; which < 2; which++) {
			for (int32 count = 0; count <= kTrackCount; count++) {
				if (std::fabs(level - count * levels[which] / 32768.0f) < 2e-4f)
					return true;
			}
		}
		return false;
	};
	int32 runs = 0;
	size_t start = 0;
	for (size_t i = 1; i <= out.size() / 2; i++) {
		float level = out[start * 2];
		if (i < out.size() / 2 && std::fabs(out[i * 2] - level) < 1e-4f)
			continue;
		if (i - start > 200) {
			runs++;
			EXPECT_TRUE(ofOneSession(level))
				<< "frames " << start << " to " << i << " at level " << level;
		}
		start = i;
	}
	EXPECT_GT(runs, 10);
}

TEST_F(SessionTest, ClosingASessionWithChangesAsksAndSavesOrStays)
{
	Start();
	std::string path = sounds.Path("take.klapo");
	ASSERT_EQ(SaveTo(path), B_OK);
	EditEvents(0, 10, 1.0f);

	auto ask = [&](const char* answer) {
		ASSERT_EQ(headless::PressCloseButton(app->mainWindow), B_OK);
		BAlert* alert = WaitForAlert();
		ASSERT_NE(alert, nullptr);
		EXPECT_EQ(std::string(alert->Text()), "save changes to take?");
		EXPECT_EQ(alert->CountButtons(), 3);
		Answer(alert, answer);
	};
	ask("\x1b");  // cancel
	Settle();
	EXPECT_TRUE(BLooper::IsAlive(app->mainWindow));
	EXPECT_EQ(ReadBytes(path).find("1, 0, 0"), std::string::npos);

	thread_id loop = app->Thread();
	ask("\n");  // save, the default
	status_t ignored;
	wait_for_thread(loop, &ignored);
	std::unique_ptr<SessionState> saved(new SessionState());
	ASSERT_EQ(ReadSessionFile(path.c_str(), saved.get(), nullptr), B_OK);
	EXPECT_EQ(saved->tracks[0].events[10], 1.0f);
	CloseAndQuit();
}

TEST_F(SessionTest, TheAutosaveAtQuitComesBackWithRecoverWithoutAName)
{
	Start(EightSounds());
	MakeEverythingDifferent();
	std::unique_ptr<SessionState> before = Snapshot();
	CloseAndQuit();

	Start({}, true);  // klapo --recover
	EXPECT_TRUE(SameSession(*before, *Snapshot()));
	EXPECT_EQ(Title(), "KlapoKlapoKlapo");
	EXPECT_TRUE(app->sessions->Path().empty());
}

// A file name is bytes: a sound named in Latin-1 (as old disks and archives hold them) saves,
// autosaves and opens again under exactly its own name, and the session's text is the same
// each time it is written.
TEST_F(SessionTest, ASoundNamedInLatin1SavesAutosavesAndOpensAgainByteForByte)
{
	const std::string latin = sounds.Path("caf\xE9 \xB5.wav");
	WriteWav(latin, 6615);
	Start({latin});
	MakeEverythingDifferent();
	const std::string path = sounds.Path("d\xE9j\xE0.klapo");
	ASSERT_EQ(SaveTo(path), B_OK);
	const std::string text = ReadBytes(path);
	EXPECT_NE(text.find("\"sound\": {\"escaped\": \"caf%E9 %B5.wav\"}"), std::string::npos);
	std::unique_ptr<SessionState> before = Snapshot();
	EXPECT_EQ(before->tracks[0].sound, latin);
	// Saved, the session has no changes for the autosave at quit: one now.
	std::string autosave;
	ASSERT_TRUE(testsupport::RunOnLooper(app, [&] {
		app->sessions->AutosaveNow();
		autosave = app->sessions->RunAutosaves().Path();
	}));
	CloseAndQuit();
	std::unique_ptr<SessionState> autosaved(new SessionState());
	std::string problem;
	ASSERT_EQ(ReadSessionFile(autosave.c_str(), autosaved.get(), &problem), B_OK) << problem;
	EXPECT_EQ(autosaved->tracks[0].sound, latin);

	Start({path});
	EXPECT_EQ(app->song.soundPaths[0], latin);
	EXPECT_NE(app->player->voices[0].load(), nullptr);
	EXPECT_EQ(NameOf(0), "0: caf\xE9 \xB5.wav");
	EXPECT_TRUE(SameContent(*before, *Snapshot()));
	ASSERT_EQ(SaveTo(path), B_OK);
	EXPECT_EQ(ReadBytes(path), text);
}

// Opened as a session, a file that is none is called so by its name; a session cut short is
// JSON, and keeps the parser's place.
TEST_F(SessionTest, AFileThatIsNoSessionIsSaidToBeNone)
{
	WriteWav(sounds.Path("kick.wav"));
	WriteBytes(sounds.Path("notes.txt"), "remember the milk\n");
	WriteBytes(sounds.Path("cut.klapo"), "{\n  \"format\": \"klapo-session\",\n");
	struct Case {
		const char* file;
		std::string alert;
	};
	const Case cases[] = {
		{"kick.wav", "can't open session|kick.wav is not a klapo session"},
		{"notes.txt", "can't open session|notes.txt is not a klapo session"},
		{"cut.klapo", "can't open session|can't open session " + sounds.Path("cut.klapo")
			+ ": parse error at line 3, column 1"},
	};
	Start();
	for (const Case& test : cases) {
		Choose(sounds.Path(test.file));
		BAlert* alert = WaitForAlert();
		ASSERT_NE(alert, nullptr) << test.file;
		EXPECT_EQ(AlertText(alert).substr(0, test.alert.size()), test.alert);
		Dismiss(alert);
		Settle();
	}
}

// Saving with sounds into a folder that is there already: the file the user had under a sound's
// name stays as it was, the copy takes a free name, a sound already inside the folder stays
// where it is, and a sound gone from the disk since it was loaded does not stop the rest.
TEST_F(SessionTest, SavingWithSoundsIntoAFolderThatExistsWritesOverNothing)
{
	const std::string own = sounds.Path("gig");
	std::filesystem::create_directories(own + "/drums");
	WriteWav(own + "/kick.wav", 2205);  // the user's snare, under that name
	WriteWav(own + "/drums/kick.wav", 3307);
	WriteWav(sounds.Path("kick.wav"), 4410);
	WriteWav(sounds.Path("gone.wav"), 5512);
	const std::string snare = ReadBytes(own + "/kick.wav");
	const std::string drum = ReadBytes(own + "/drums/kick.wav");
	const std::string kick = ReadBytes(sounds.Path("kick.wav"));
	Start({sounds.Path("kick.wav"), own + "/drums/kick.wav", sounds.Path("gone.wav"),
		sounds.Path("kick.wav")});
	std::filesystem::remove(sounds.Path("gone.wav"));

	BMessage withSounds(MSG_SAVE_WITH_SOUNDS);
	Post(&withSounds);
	BMessage answer(B_SAVE_REQUESTED);
	entry_ref folder(sounds.Path().c_str());
	answer.AddRef("directory", &folder);
	answer.AddString("name", "gig");
	ASSERT_EQ(app->PostMessage(&answer), B_OK);
	BAlert* alert = WaitForAlert();
	ASSERT_NE(alert, nullptr);
	EXPECT_EQ(AlertText(alert).rfind("sounds not copied|saved gig.klapo without these sounds, "
		"which are no longer on the disk (the session names them where they were):\n"
		+ sounds.Path("gone.wav") + " (", 0), 0u) << AlertText(alert);
	Dismiss(alert);
	Settle();

	EXPECT_EQ(ReadBytes(own + "/kick.wav"), snare);
	EXPECT_EQ(ReadBytes(own + "/drums/kick.wav"), drum);
	EXPECT_EQ(ReadBytes(own + "/kick-2.wav"), kick);
	EXPECT_EQ(app->sessions->Path(), own + "/gig.klapo");
	std::unique_ptr<SessionState> saved(new SessionState());
	std::string problem;
	ASSERT_EQ(ReadSessionFile((own + "/gig.klapo").c_str(), saved.get(), &problem), B_OK)
		<< problem;
	EXPECT_EQ(saved->tracks[0].sound, own + "/kick-2.wav");
	EXPECT_EQ(saved->tracks[1].sound, own + "/drums/kick.wav");
	EXPECT_EQ(saved->tracks[2].sound, sounds.Path("gone.wav"));
	EXPECT_EQ(saved->tracks[3].sound, own + "/kick-2.wav");
	EXPECT_EQ(std::distance(std::filesystem::directory_iterator(own),
		std::filesystem::directory_iterator()), 4);  // kick, kick-2, drums, gig.klapo
}

// A session file the user made read-only is replaced only once they say so; its mode stays.
TEST_F(SessionTest, SavingOverAReadOnlySessionAsksFirst)
{
	Start();
	const std::string path = sounds.Path("frozen.klapo");
	ASSERT_EQ(SaveTo(path), B_OK);
	const std::string old = ReadBytes(path);
	ASSERT_EQ(chmod(path.c_str(), 0444), 0);
	EditEvents(0, 10, 1.0f);

	auto save = [&](const char* answer) {
		BMessage message(MSG_SAVE_SESSION);
		ASSERT_EQ(app->PostMessage(&message), B_OK);
		BAlert* alert = WaitForAlert();
		ASSERT_NE(alert, nullptr);
		EXPECT_EQ(std::string(alert->Text()), "frozen.klapo is read-only. replace it anyway?");
		EXPECT_EQ(alert->CountButtons(), 2);
		Answer(alert, answer);
		Settle();
	};
	save("\x1b");
	EXPECT_EQ(ReadBytes(path), old);
	EXPECT_EQ(TitleAfterCheck(), "KlapoKlapoKlapo: frozen *");
	save("\n");
	EXPECT_NE(ReadBytes(path), old);
	EXPECT_EQ(TitleAfterCheck(), "KlapoKlapoKlapo: frozen");
	struct stat info;
	ASSERT_EQ(stat(path.c_str(), &info), 0);
	EXPECT_EQ(info.st_mode & 07777, 0444u);
}

}  // namespace
