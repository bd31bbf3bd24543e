// klapo --render --midi: the notes of a render as a Standard MIDI File, read back by an
// independent reader (mido) and held against the MIDI that live playback sends.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include <EntryRef.h>
#include <GameMixer.h>
#include <OfflineOutput.h>
#include <SimpleGameSound.h>

#include "ExportFixtures.h"
#include "Klapo.h"
#include "KlapoPlayer.h"
#include "PulsePeriod.h"
#include "SessionFile.h"
#include "SpawnProgram.h"

namespace {

constexpr int64 kPulses = 300;
constexpr int32 kPulsesPerBeat = 4;  // the player's own, which a render keeps

// One note message as a line of read_midi.py: "note TRACK TICK STATUS NOTE VELOCITY".
std::string NoteLine(int32 track, int64 tick, const uint8* bytes)
{
	return "note " + std::to_string(track) + " " + std::to_string(tick) + " "
		+ std::to_string(bytes[0]) + " " + std::to_string(bytes[1]) + " "
		+ std::to_string(bytes[2]);
}

// Playback of the session live on the offline device in this process, pulses sent ahead of
// their frames as the pulse thread sends them, and the MIDI it sends as the reader's lines:
// each message on the tick of the half pulse its frame falls on, counted from the frame the
// first pulse's sounds land on, in the track its note names.
std::vector<std::string> LiveMidi(const std::string& session, bigtime_t* period)
{
	use_offline_sound_device();
	Klapo* app = new Klapo();
	KlapoPlayer* player = new KlapoPlayer("KlapoLooper", 110, app->song, *GameMixer::Default());
	SessionState read;
	std::string reason;
	EXPECT_EQ(ReadSessionFile(session.c_str(), &read, &reason), B_OK) << reason;
	for (int32 t = 0; t < kTrackCount; t++) {
		ApplyTrack(read.tracks[t], &app->song.tracks[t]);
		if (!read.tracks[t].sound.empty()) {
			entry_ref ref(read.tracks[t].sound.c_str());
			player->ReplaceVoice(t, new BSimpleGameSound(&ref));
		}
		player->Midi().SetTrackNote(t, read.tracks[t].midiNote, read.tracks[t].sound);
	}
	int32 trackOfNote[128];
	for (int32 note = 0; note < 128; note++)
		trackOfNote[note] = -1;
	for (int32 t = kTrackCount - 1; t >= 0; t--)
		trackOfNote[player->Midi().Note(t)] = t;
	player->SetMPulseSpeed(read.microPulsePeriod);
	*period = pulse_wait(read.microPulsePeriod);
	const int64 first = offline_frames_rendered();
	const bigtime_t origin = llround((double)first * 1e6 / 44100);
	const int64 start = GameMixer::Default()->FrameOfStamp(origin);
	RenderedMidi taken[256];
	while (take_offline_midi(taken, 256) > 0) {
	}
	std::vector<std::string> lines;
	std::vector<float> frames(2 * 512);
	int64 sent = 0;
	const int64 end = start + llround((double)(kPulses + 1) * (double)*period * 44100 / 1e6);
	while (offline_frames_rendered() < end) {
		const int64 now = offline_frames_rendered();
		while (
			sent < kPulses && llround((double)(origin + sent * *period) * 44100 / 1e6) < now + 512)
			player->Pulse(origin + (sent++) * *period);
		EXPECT_EQ(render_offline_frames(frames.data(), 512), B_OK);
		int32 got;
		while ((got = take_offline_midi(taken, 256)) > 0) {
			for (int32 i = 0; i < got; i++) {
				const double us = (double)(taken[i].frame - start) * 1e6 / 44100;
				const int64 halves = llround(2.0 * us / (double)*period);
				lines.push_back(
					NoteLine(trackOfNote[taken[i].bytes[1] & 0x7f], halves * 24, taken[i].bytes));
			}
		}
	}
	delete player;
	delete app;
	return lines;
}

std::vector<std::string> Lines(const std::string& text)
{
	std::vector<std::string> lines;
	std::istringstream in(text);
	std::string line;
	while (std::getline(in, line))
		lines.push_back(line);
	return lines;
}

TEST(MidiFile, AnIndependentReaderFindsTheLiveNotesOnTheirPulses)
{
	TempFolder folder;
	SessionState state = RandomSession(folder, 4242);
	// Two tracks on notes of their own, as a session can keep them: the file holds them where
	// the live MIDI out plays them.
	state.tracks[1].midiNote = 49;
	state.tracks[4].midiNote = 56;
	const std::string session = folder.Path("random.klapo");
	std::string reason;
	ASSERT_EQ(WriteSessionFile(session.c_str(), state, &reason), B_OK) << reason;
	const std::string midi = folder.Path("notes.mid");
	const testsupport::CommandResult run = testsupport::run_command(std::string(KLAPO_BINARY)
		+ " --render " + folder.Path("mix.wav") + " --pulses " + std::to_string(kPulses)
		+ " --midi " + midi + " " + session + " 2>&1 >/dev/null");
	ASSERT_EQ(run.status, 0) << run.out;

	const testsupport::CommandResult reader = testsupport::run_command(
		"/usr/bin/python3 " KLAPO_READ_MIDI " " + midi + " 2>&1");
	ASSERT_EQ(reader.status, 0) << reader.out;
	std::vector<std::string> file = Lines(reader.out);
	ASSERT_GE(file.size(), 2u);

	bigtime_t period = 0;
	const std::vector<std::string> live = LiveMidi(session, &period);
	EXPECT_EQ(file[0], "file 1 " + std::to_string(48 * kPulsesPerBeat) + " 8");
	EXPECT_EQ(file[1], "tempo 0 0 " + std::to_string(period * kPulsesPerBeat));

	// Notes: the file lists them track by track, live MIDI in time order; each track's own
	// order is the same in both.
	std::vector<std::string> notes(file.begin() + 2, file.end());
	std::vector<std::string> expected;
	for (int32 t = 0; t < kTrackCount; t++) {
		const std::string prefix = "note " + std::to_string(t) + " ";
		for (const std::string& line : live) {
			if (line.rfind(prefix, 0) == 0)
				expected.push_back(line);
		}
	}
	EXPECT_GT(expected.size(), 400u);
	EXPECT_EQ(notes, expected);
	// Each on falls on a pulse of its track (48 ticks each), its off half a pulse later; the
	// muted track and the one without a sound have none.
	for (const std::string& line : notes) {
		int track, tick, status, note, velocity;
		ASSERT_EQ(
			sscanf(line.c_str(), "note %d %d %d %d %d", &track, &tick, &status, &note, &velocity),
			5)
			<< line;
		EXPECT_EQ(note, track == 1 ? 49 : track == 4 ? 56 : 36 + track) << line;
		EXPECT_LT(track, 6) << line;
		EXPECT_EQ(tick % 24, 0) << line;
		// Channel 10, General MIDI's drums, as the live MIDI out sends them.
		if (status == 0x99) {
			EXPECT_EQ(tick % 48, 0) << line;
			EXPECT_GE(velocity, 1) << line;
		} else {
			EXPECT_EQ(status, 0x89) << line;
			EXPECT_EQ(tick % 48, 24) << line;
		}
	}
}

}  // namespace
