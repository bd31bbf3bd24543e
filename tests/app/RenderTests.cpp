// klapo --render: the real program writing sound files, against the player played live on
// the offline device in this process.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <csignal>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <sndfile.h>

#include <AtomicWrite.h>
#include <EntryRef.h>
#include <GameMixer.h>
#include <OfflineOutput.h>
#include <OS.h>
#include <SimpleGameSound.h>
#include <SoundWriter.h>

#include "Song.h"
#include "KlapoPlayer.h"
#include "PulsePeriod.h"
#include "QuitSignals.h"
#include "RenderJob.h"
#include "SessionFile.h"
#include "SessionState.h"
#include "SoundFixtures.h"
#include "RenderProgram.h"
#include "SpawnProgram.h"

namespace {

using Outcome = testsupport::RenderOutcome;

Outcome RunKlapo(const std::string& args)
{
	return testsupport::run_program_errors(KLAPO_BINARY, args);
}

bool Exists(const std::string& path)
{
	struct stat info;
	return lstat(path.c_str(), &info) == 0;
}

// Interleaved stereo; `ints` reads the file's integers left-justified in 32 bits.
struct Sound {
	SF_INFO info{};
	std::vector<float> floats;
	std::vector<int32> ints;
};

Sound ReadSound(const std::string& path)
{
	Sound sound;
	SNDFILE* file = sf_open(path.c_str(), SFM_READ, &sound.info);
	if (file == nullptr)
		return sound;
	sound.floats.resize((size_t)(sound.info.frames * sound.info.channels));
	sf_readf_float(file, sound.floats.data(), sound.info.frames);
	sf_seek(file, 0, SEEK_SET);
	sound.ints.resize(sound.floats.size());
	sf_readf_int(file, sound.ints.data(), sound.info.frames);
	sf_close(file);
	return sound;
}

// Two tracks: plain clicks on every fourth step, and a tone gliding and panned on every third
// step, at a period that is no whole number of frames.
std::unique_ptr<SessionState> TwoTrackSession(const TempFolder& folder)
{
	const std::string click = folder.Path("click.wav");
	const std::string tone = folder.Path("tone.wav");
	write_sound(click, 300, 1, 44100, [](int64 i, int32) { return i < 20 ? 0.8f : 0.0f; });
	write_sine(tone, 440.0, 6000, 44100, 0.4f);
	std::unique_ptr<SessionState> state(new SessionState());
	state->microPulsePeriod = 31250;
	for (int32 step = 0; step < kStepCount; step++) {
		state->tracks[0].hits[step] = step % 4 == 0;
		state->tracks[1].hits[step] = step % 3 == 1;
		state->tracks[1].freq[step] = (float)((step % 7) - 3) / 3.0f;
		state->tracks[1].pan[step] = (float)((step % 5) - 2) / 2.0f;
		state->tracks[1].gain[step] = 0.25f + (float)(step % 4) / 8.0f;
	}
	state->tracks[0].sound = click;
	state->tracks[0].speed = 1.0f;
	state->tracks[0].loopRight = 40;
	state->tracks[1].sound = tone;
	state->tracks[1].glissTime = 40000.0f;
	state->tracks[1].position = 7.5f;
	return state;
}

std::string Quoted(const std::string& text)
{
	return "'" + text + "'";
}

// Playback of a session from its saved state, live on the offline device in this process:
// pulses on the exact grid of the period, each sent ahead of its time, the frames pulled in
// steady 512-frame buffers as a sound card pulls them, or (`cutAtPulses`) in buffers that end
// at every pulse's frame, as a device whose buffers fall elsewhere does. From the frame the
// first pulse's sounds land on, `total` frames.
std::vector<float> PlayLive(const std::string& session, int64 pulses, int64 total,
	bool cutAtPulses)
{
	use_offline_sound_device();
	Song* song = new Song();
	KlapoPlayer* player = new KlapoPlayer("KlapoLooper", 110, *song, *GameMixer::Default());
	SessionState read;
	std::string reason;
	EXPECT_EQ(ReadSessionFile(session.c_str(), &read, &reason), B_OK) << reason;
	for (int32 t = 0; t < kTrackCount; t++) {
		ApplyTrack(read.tracks[t], &song->tracks[t]);
		if (read.tracks[t].sound.empty())
			continue;
		entry_ref ref(read.tracks[t].sound.c_str());
		player->ReplaceVoice(t, new BSimpleGameSound(&ref));
	}
	player->SetMPulseSpeed(read.microPulsePeriod);
	const bigtime_t period = pulse_wait(read.microPulsePeriod);
	// The grid begins on a frame that is a whole number of microseconds too (every 441st), as
	// the render's does, so that the pulses' frames round as they do there.
	std::vector<float> lead(2 * 441);
	while (offline_frames_rendered() % 441 != 0)
		render_offline_frames(lead.data(), (int32)(441 - offline_frames_rendered() % 441));
	const int64 first = offline_frames_rendered();
	const bigtime_t origin = llround((double)first * 1e6 / 44100);
	const int64 start = GameMixer::Default()->FrameOfStamp(origin);
	auto frameOf = [&](int64 pulse) {
		return llround((double)(origin + pulse * period) * 44100 / 1e6);
	};
	std::vector<float> live;
	int64 sent = 0;
	int64 upcoming = 0;  // the first pulse whose frame is still ahead
	while (offline_frames_rendered() < start + total + 1) {
		const int64 now = offline_frames_rendered();
		while (sent < pulses && frameOf(sent) < now + 512)
			player->Pulse(origin + (sent++) * period);
		while (upcoming < pulses && frameOf(upcoming) <= now)
			upcoming++;
		int64 next = now + 512;
		if (cutAtPulses && upcoming < pulses && frameOf(upcoming) < next)
			next = frameOf(upcoming);
		std::vector<float> frames(2 * (size_t)(next - now));
		EXPECT_EQ(render_offline_frames(frames.data(), (int32)(frames.size() / 2)), B_OK);
		live.insert(live.end(), frames.begin(), frames.end());
	}
	delete player;
	delete song;
	live.erase(live.begin(), live.begin() + 2 * (start - first));
	live.resize(2 * (size_t)total);
	return live;
}

std::string Bytes(const std::string& path)
{
	std::ifstream in(path, std::ios::binary);
	std::stringstream bytes;
	bytes << in.rdbuf();
	return bytes.str();
}

std::set<std::string> Entries(const std::string& folder)
{
	std::set<std::string> names;
	if (DIR* dir = opendir(folder.c_str())) {
		while (dirent* entry = readdir(dir)) {
			if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0)
				names.insert(entry->d_name);
		}
		closedir(dir);
	}
	return names;
}

// Without --format the name's ending says which, in any case; --format overrides it; any
// other ending is refused with the list, before anything is rendered.
TEST(Render, TheFormatFollowsTheNamesEnding)
{
	TempFolder folder;
	const std::string session = folder.Path("two.klapo");
	ASSERT_EQ(WriteSessionFile(session.c_str(), *TwoTrackSession(folder), nullptr), B_OK);
	struct Case {
		const char* name;
		const char* format;  // --format, or none
		int type;
		int subtype;
	};
	const Case cases[] = {
		{"a.wav", nullptr, SF_FORMAT_WAV, SF_FORMAT_PCM_24},
		{"b.WAV", nullptr, SF_FORMAT_WAV, SF_FORMAT_PCM_24},
		{"c.flac", nullptr, SF_FORMAT_FLAC, SF_FORMAT_PCM_24},
		{"d.aiff", nullptr, SF_FORMAT_AIFF, SF_FORMAT_PCM_24},
		{"e.aif", nullptr, SF_FORMAT_AIFF, SF_FORMAT_PCM_24},
		{"f.ogg", nullptr, SF_FORMAT_OGG, SF_FORMAT_VORBIS},
		{"g.wav", "flac", SF_FORMAT_FLAC, SF_FORMAT_PCM_24},
		{"h.take", "aiff", SF_FORMAT_AIFF, SF_FORMAT_PCM_24},
		{"i.sound", "vorbis", SF_FORMAT_OGG, SF_FORMAT_VORBIS},
	};
	for (const Case& test : cases) {
		const std::string out = folder.Path(test.name);
		Outcome run = RunKlapo("--render " + Quoted(out) + " --seconds 0.5"
			+ (test.format != nullptr ? std::string(" --format ") + test.format : "") + " "
			+ Quoted(session));
		ASSERT_EQ(run.status, 0) << test.name << "\n" << run.errors;
		Sound sound = ReadSound(out);
		EXPECT_EQ(sound.info.format & SF_FORMAT_TYPEMASK, test.type) << test.name;
		EXPECT_EQ(sound.info.format & SF_FORMAT_SUBMASK, test.subtype) << test.name;
		EXPECT_EQ(sound.info.frames, 22050) << test.name;
		EXPECT_EQ(sound.info.channels, 2) << test.name;
	}
	for (const char* name : {"take.mp3", "take", "take.wav.bak", ".wav"}) {
		Outcome run = RunKlapo("--render " + Quoted(folder.Path(name)) + " " + Quoted(session));
		EXPECT_EQ(run.status, 2) << name << "\n" << run.errors;
		EXPECT_NE(run.errors.find("the name's ending gives no format (.wav, .flac, .aiff, "
			".aif, .ogg); give --format for another name: "), std::string::npos) << run.errors;
		EXPECT_FALSE(Exists(folder.Path(name))) << name;
	}
}

// OUT that exists and is no regular file (or link to one), or is read-only, is refused with
// what it is before the render starts, and stays as it was.
TEST(Render, AnOutThatIsNoRegularFileOrReadOnlyIsRefusedBeforeTheRender)
{
	TempFolder folder;
	const std::string session = folder.Path("two.klapo");
	ASSERT_EQ(WriteSessionFile(session.c_str(), *TwoTrackSession(folder), nullptr), B_OK);
	ASSERT_EQ(mkfifo(folder.Path("fifo.wav").c_str(), 0644), 0);
	ASSERT_EQ(symlink("fifo.wav", folder.Path("to-fifo.wav").c_str()), 0);
	ASSERT_TRUE(write_bytes(folder.Path("locked.wav"), "keep me"));
	ASSERT_EQ(chmod(folder.Path("locked.wav").c_str(), 0444), 0);
	struct Case {
		std::string leaf;
		const char* said;
	};
	std::vector<Case> cases = {
		{"fifo.wav", "it is a FIFO, not a regular file"},
		{"to-fifo.wav", "it is a FIFO, not a regular file"},
		{"locked.wav", "it is read-only"},
	};
	// A device of /dev/null's numbers, made here (as root): one the old behaviour may ruin.
	if (mknod(folder.Path("null.wav").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0)
		cases.push_back({"null.wav", "it is a character device, not a regular file"});
	const std::set<std::string> before = Entries(folder.Path());
	for (const Case& test : cases) {
		// As long as a render may be: the refusal comes before it, or the test would wait.
		Outcome run = RunKlapo("--render " + Quoted(folder.Path(test.leaf.c_str())) + " --seconds 600 "
			+ Quoted(session));
		EXPECT_EQ(run.status, 1) << test.leaf;
		// A link is named by where it leads.
		const std::string named = test.leaf == "to-fifo.wav" ? "fifo.wav" : test.leaf;
		EXPECT_NE(run.errors.find("klapo: won't write " + folder.Path(named.c_str())),
			std::string::npos) << run.errors;
		EXPECT_NE(run.errors.find(test.said), std::string::npos) << run.errors;
		EXPECT_EQ(run.errors.find("rendered"), std::string::npos) << run.errors;
		EXPECT_EQ(Entries(folder.Path()), before) << test.leaf;
	}
	struct stat info;
	ASSERT_EQ(lstat(folder.Path("fifo.wav").c_str(), &info), 0);
	EXPECT_TRUE(S_ISFIFO(info.st_mode));
	EXPECT_EQ(Bytes(folder.Path("locked.wav")), "keep me");

	// Standard output on a pipe is no file to put a render in: said at once.
	const testsupport::CommandResult piped = testsupport::run_command("{ " + std::string(
		KLAPO_BINARY) + " --render /dev/stdout --seconds 600 " + Quoted(session)
		+ " 2>&1; echo \"status $?\"; } | cat");
	EXPECT_NE(piped.out.find("klapo: won't write /dev/stdout: it is a FIFO, not a regular "
		"file\nstatus 1\n"), std::string::npos) << piped.out;
}

// A quit signal while the render's file is being put in place (its temporary written, the
// rename not yet done) ends the render with that signal and leaves no temporary behind.
TEST(Render, AQuitSignalDuringTheFinalWriteLeavesNoTemporary)
{
	TempFolder folder;
	for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
		int ready[2];
		ASSERT_EQ(pipe(ready), 0);
		pid_t render = fork();
		ASSERT_GE(render, 0);
		if (render == 0) {
			static int readyFd;
			readyFd = ready[1];
			remove_temporaries_at_quit_signals();
			SetAtomicRenameStep([](const char*, const char*) {
				char byte = 1;
				(void)!write(readyFd, &byte, 1);
				pause();
				return -1;
			});
			const std::string sound(8 << 20, 'x');
			WriteFileAtomically(folder.Path("out.wav").c_str(), sound.data(), sound.size(),
				nullptr);
			_exit(0);
		}
		close(ready[1]);
		char byte;
		ASSERT_EQ(read(ready[0], &byte, 1), 1);
		close(ready[0]);
		EXPECT_EQ(Entries(folder.Path()).size(), 1u);  // the temporary, full size
		kill(render, signal);
		int status = 0;
		ASSERT_EQ(waitpid(render, &status, 0), render);
		EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
		EXPECT_EQ(Entries(folder.Path()), std::set<std::string>()) << strsignal(signal);
	}
}

// A session whose sound and whose own name are Latin-1 bytes renders exactly as the same
// session does under plain names.
TEST(Render, NamesThatAreNotUtf8RenderAsAnyOther)
{
	TempFolder folder;
	std::unique_ptr<SessionState> state = TwoTrackSession(folder);
	const std::string plain = folder.Path("plain.klapo");
	ASSERT_EQ(WriteSessionFile(plain.c_str(), *state, nullptr), B_OK);
	const std::string latin = folder.Path("cl\xE9" "ck.wav");
	ASSERT_TRUE(write_bytes(latin, Bytes(state->tracks[0].sound)));
	state->tracks[0].sound = latin;
	const std::string session = folder.Path("s\xE9" "ance.klapo");
	std::string reason;
	ASSERT_EQ(WriteSessionFile(session.c_str(), *state, &reason), B_OK) << reason;

	Outcome a = RunKlapo("--render " + Quoted(folder.Path("plain.wav")) + " --seconds 2 "
		+ Quoted(plain));
	Outcome b = RunKlapo("--render " + Quoted(folder.Path("d\xE9j\xE0.wav")) + " --seconds 2 "
		+ Quoted(session));
	ASSERT_EQ(a.status, 0) << a.errors;
	ASSERT_EQ(b.status, 0) << b.errors;
	EXPECT_EQ(b.errors.find("can't be read"), std::string::npos) << b.errors;
	const std::string rendered = Bytes(folder.Path("plain.wav"));
	EXPECT_GT(rendered.size(), 2u * 44100 * 6);
	EXPECT_EQ(Bytes(folder.Path("d\xE9j\xE0.wav")), rendered);
}

pid_t StartRender(const std::vector<std::string>& args, const std::string& log,
	int progress = -1, rlim_t fileLimit = 0)
{
	return testsupport::start_render(KLAPO_BINARY, args, log, progress, fileLimit);
}

// A render ended half way, by a quit signal or because the program that reads its progress has
// gone, leaves nothing: the file it was streaming into goes, and the file that had the name
// stays as it was. The progress pipe is full, so the render stops at its first progress line,
// its first frames in the temporary file.
TEST(Render, EndedHalfWayItLeavesNoFileAndTheOldOneStays)
{
	TempFolder folder;
	TempFolder logs;
	const std::string session = folder.Path("two.klapo");
	ASSERT_EQ(WriteSessionFile(session.c_str(), *TwoTrackSession(folder), nullptr), B_OK);
	const std::string out = folder.Path("take.wav");
	ASSERT_TRUE(write_bytes(out, "old take"));
	const std::set<std::string> before = Entries(folder.Path());
	for (int signal : {SIGTERM, SIGINT, SIGHUP, 0}) {
		SCOPED_TRACE(signal != 0 ? strsignal(signal) : "the reader gone");
		int progress[2];
		ASSERT_EQ(pipe2(progress, O_CLOEXEC), 0);
		ASSERT_GT(fcntl(progress[1], F_SETPIPE_SZ, 4096), 0);
		ASSERT_EQ(fcntl(progress[1], F_SETFL, O_NONBLOCK), 0);
		while (write(progress[1], "x", 1) == 1) {
		}
		ASSERT_EQ(errno, EAGAIN);
		ASSERT_EQ(fcntl(progress[1], F_SETFL, 0), 0);
		const std::string log = logs.Path("errors");
		const pid_t render = StartRender({out, "--seconds", "600", "--progress-fd", "3",
			session}, log, progress[1]);
		ASSERT_GT(render, 0);
		close(progress[1]);

		// Its first frames are in the temporary file beside OUT; OUT is as it was.
		std::string temporary;
		int status = 0;
		const bigtime_t deadline = system_time() + 30000000;
		while (temporary.empty() && system_time() < deadline) {
			ASSERT_EQ(waitpid(render, &status, WNOHANG), 0) << Bytes(log);
			for (const std::string& name : Entries(folder.Path())) {
				struct stat info;
				if (before.count(name) == 0 && stat(folder.Path(name.c_str()).c_str(), &info) == 0
					&& info.st_size > 1024)  // more than a header
					temporary = name;
			}
			usleep(2000);
		}
		if (temporary.empty()) {
			kill(render, SIGKILL);
			waitpid(render, &status, 0);
			FAIL() << "the render wrote no temporary file beside OUT";
		}
		EXPECT_EQ(temporary.rfind("take.wav.", 0), 0u) << temporary;
		EXPECT_EQ(Bytes(out), "old take");

		if (signal != 0)
			kill(render, signal);
		else
			close(progress[0]);
		ASSERT_EQ(waitpid(render, &status, 0), render);
		if (signal != 0)
			close(progress[0]);
		if (signal != 0) {
			EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
		} else {
			EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
			EXPECT_NE(Bytes(log).find("the program that asked for the render has gone"),
				std::string::npos) << Bytes(log);
		}
		EXPECT_EQ(Entries(folder.Path()), before);
		EXPECT_EQ(Bytes(out), "old take");
	}
}

// A write that fails half way (a full disk, here a limit on the size of a file) fails the
// render with the file that could not be written and why, whichever encoder was writing, and
// leaves nothing but the file that had the name.
TEST(Render, AFullDiskFailsTheRenderAndLeavesTheOldFile)
{
	TempFolder folder;
	TempFolder logs;
	const std::string session = folder.Path("two.klapo");
	ASSERT_EQ(WriteSessionFile(session.c_str(), *TwoTrackSession(folder), nullptr), B_OK);
	const std::string out = folder.Path("take.sound");
	ASSERT_TRUE(write_bytes(out, "old take"));
	const std::set<std::string> before = Entries(folder.Path());
	for (const char* format : {"wav16", "float", "flac", "aiff", "vorbis"}) {
		SCOPED_TRACE(format);
		const std::string log = logs.Path("errors");
		const pid_t render = StartRender({out, "--seconds", "60", "--format", format, session},
			log, -1, 32768);
		ASSERT_GT(render, 0);
		int status = 0;
		ASSERT_EQ(waitpid(render, &status, 0), render);
		EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status << Bytes(log);
		EXPECT_NE(Bytes(log).find("klapo: " + out + ": can't write " + out + "."),
			std::string::npos) << Bytes(log);
		EXPECT_NE(Bytes(log).find(strerror(EFBIG)), std::string::npos) << Bytes(log);
		EXPECT_EQ(Entries(folder.Path()), before);
		EXPECT_EQ(Bytes(out), "old take");
	}
}

// The bytes less what libsndfile draws anew for every file: the time stamp of a float WAV's
// PEAK chunk, and an Ogg stream's serial number with each page's checksum over it.
std::string Comparable(std::string bytes, SoundFileFormat format)
{
	if (format == SoundFileFormat::kFloat) {
		const size_t peak = bytes.find("PEAK");
		if (peak != std::string::npos && peak + 16 <= bytes.size())
			bytes.replace(peak + 12, 4, 4, '\0');
	} else if (format == SoundFileFormat::kVorbis) {
		size_t at = 0;
		while (at + 27 <= bytes.size() && bytes.compare(at, 4, "OggS") == 0) {
			bytes.replace(at + 14, 4, 4, '\0');
			bytes.replace(at + 22, 4, 4, '\0');
			const size_t segments = (unsigned char)bytes[at + 26];
			size_t body = 0;
			for (size_t i = 0; i < segments && at + 27 + i < bytes.size(); i++)
				body += (unsigned char)bytes[at + 27 + i];
			at += 27 + segments + body;
		}
		EXPECT_EQ(at, bytes.size()) << "a broken Ogg page";
	}
	return bytes;
}

// Encoded into a file as it goes, a sound is byte for byte what the encoder held in memory
// makes of it (16-bit dither included), in every format, however the frames come in.
TEST(Render, TheFileStreamedIsTheFileHeldInMemory)
{
	TempFolder folder;
	std::vector<float> frames(2 * 3 * 44100);
	uint32 noise = 1;
	for (size_t i = 0; i < frames.size(); i++) {
		noise = noise * 1664525u + 1013904223u;
		frames[i] = 1.2f * (float)std::sin((double)i * 0.0123) * (i % 3000 < 1500 ? 1.0f : 0.01f)
			+ (float)(noise >> 8) / (float)(1 << 24) * 0.02f - 0.01f;
	}
	const int64 pieces[] = {1, 511, 4096, 777, 100000};
	for (SoundFileFormat format : {SoundFileFormat::kWav16, SoundFileFormat::kWav24,
			SoundFileFormat::kFloat, SoundFileFormat::kFlac, SoundFileFormat::kAiff,
			SoundFileFormat::kVorbis}) {
		SCOPED_TRACE((int)format);
		const std::string path = folder.Path("streamed");
		const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
		ASSERT_GE(fd, 0);
		SoundFileWriter memory(format, 44100);
		SoundFileWriter streamed(format, 44100, fd);
		ASSERT_EQ(memory.InitCheck(), B_OK) << memory.Problem();
		ASSERT_EQ(streamed.InitCheck(), B_OK) << streamed.Problem();
		int64 done = 0;
		for (int32 n = 0; done < (int64)frames.size() / 2; n++) {
			const int64 count = std::min(pieces[n % 5], (int64)frames.size() / 2 - done);
			ASSERT_EQ(memory.Write(frames.data() + 2 * done, count), B_OK);
			ASSERT_EQ(streamed.Write(frames.data() + 2 * done, count), B_OK);
			done += count;
		}
		ASSERT_EQ(memory.Finish(), B_OK) << memory.Problem();
		ASSERT_EQ(streamed.Finish(), B_OK) << streamed.Problem();
		close(fd);
		EXPECT_EQ(streamed.WriteError(), 0);
		EXPECT_TRUE(streamed.Bytes().empty());
		EXPECT_EQ(streamed.ClampedSamples(), memory.ClampedSamples());
		EXPECT_GT(memory.ClampedSamples(), 0);
		const std::string held(memory.Bytes().begin(), memory.Bytes().end());
		const std::string written = Bytes(path);
		EXPECT_EQ(written.size(), held.size());
		EXPECT_TRUE(Comparable(written, format) == Comparable(held, format));
	}
}

}  // namespace

// The render against live playback of the same state: the same samples, bit for bit, whether
// the live buffers fall where the render's do or anywhere else (a glide follows steps counted
// from its pass's first frame, not from where a buffer begins), and while another render runs
// in the process.
TEST(Render, PlaysWhatPlaybackPlays)
{
	TempFolder folder;
	std::unique_ptr<SessionState> state = TwoTrackSession(folder);
	const std::string session = folder.Path("two.klapo");
	std::string reason;
	ASSERT_EQ(WriteSessionFile(session.c_str(), *state, &reason), B_OK) << reason;
	const int64 pulses = 120;
	const std::string out = folder.Path("out.wav");
	Outcome run = RunKlapo("--render " + Quoted(out) + " --format float --pulses "
		+ std::to_string(pulses) + " " + Quoted(session));
	ASSERT_EQ(run.status, 0) << run.errors;
	Sound rendered = ReadSound(out);
	ASSERT_EQ(rendered.info.channels, 2);
	ASSERT_EQ(rendered.info.samplerate, 44100);
	const int64 total = (int64)rendered.info.frames;
	// The length: the pulses, then the tail until silent.
	EXPECT_GE(total, llround(pulses * pulse_wait(state->microPulsePeriod) * 44100.0 / 1e6));

	// Last, with a Ctrl+E render running beside it in this process from before the first live
	// buffer: ten minutes of eight gliding voices on a mixer, a device, a song and a player of
	// its own, none of which may reach the live ones.
	const struct {
		bool cutAtPulses;
		bool besideARender;
	} passes[] = {{false, false}, {true, false}, {false, true}};
	for (const auto& [cutAtPulses, besideARender] : passes) {
		std::unique_ptr<RenderJob> job;
		std::mutex lock;
		std::condition_variable progressed;
		bool rendering = false;
		if (besideARender) {
			SessionState gliding;
			write_sine(folder.Path("gliding.wav"), 440.0, 6000, 44100, 0.1f);
			gliding.microPulsePeriod = 10000;
			for (TrackState& track : gliding.tracks) {
				track.sound = folder.Path("gliding.wav");
				track.glissTime = 40000.0f;
				track.speed = 0.01f;
				for (int32 step = 0; step < kStepCount; step++) {
					track.hits[step] = 1;
					track.freq[step] = step % 2 == 0 ? 1.0f : -1.0f;
				}
			}
			job = std::make_unique<RenderJob>(folder.Path("beside.wav"));
			std::string problem;
			ASSERT_EQ(job->Start(gliding, [&](int64, int64) {
				std::lock_guard<std::mutex> locked(lock);
				rendering = true;
				progressed.notify_all();
			}, nullptr, &problem), B_OK) << problem;
			std::unique_lock<std::mutex> locked(lock);
			ASSERT_TRUE(progressed.wait_for(locked, std::chrono::seconds(60),
				[&] { return rendering; }));
		}
		const std::vector<float> live = PlayLive(session, pulses, total, cutAtPulses);
		if (job) {
			job->Cancel();
			job->Wait();
			EXPECT_TRUE(job->Ended());
		}
		double signal = 0;
		double difference = 0;
		int64 differing = 0;
		for (size_t i = 0; i < live.size(); i++) {
			signal += (double)live[i] * live[i];
			const double d = (double)live[i] - rendered.floats[i];
			difference += d * d;
			differing += d != 0;
		}
		ASSERT_GT(signal, 1.0);
		EXPECT_EQ(differing, 0) << (cutAtPulses ? "buffers cut at the pulses: " : "")
			<< (besideARender ? "beside a render: " : "")
			<< "difference " << 10.0 * std::log10(difference / signal + 1e-300)
			<< " dB below the signal";
	}
}

// Every bad option is refused with the usage (status 2), every file that cannot be read or
// written with its name (status 1); neither leaves anything at OUT.
TEST(Render, RefusesBadOptionsAndFiles)
{
	TempFolder folder;
	std::unique_ptr<SessionState> state = TwoTrackSession(folder);
	const std::string session = Quoted(folder.Path("two.klapo"));
	std::string reason;
	ASSERT_EQ(WriteSessionFile(folder.Path("two.klapo").c_str(), *state, &reason), B_OK);
	ASSERT_TRUE(write_bytes(folder.Path("broken.klapo"), "{\"format\": \"klapo-session\","));
	ASSERT_TRUE(write_bytes(folder.Path("sound.klapo"), std::string("RIFF\x24\0\0\0WAVEfmt ", 16)));
	const std::string outPath = folder.Path("out.wav");
	const std::string out = Quoted(outPath);
	struct Case {
		std::string args;
		int status;
		std::string named;  // in the message, besides the usage for status 2
	};
	const Case cases[] = {
		{"", 2, "file to write"},
		{out, 2, "missing"},
		{"--seconds 1 " + session, 2, "file to write"},
		{out + " --seconds 0 " + session, 2, "seconds"},
		{out + " --seconds 1x " + session, 2, "1x"},
		{out + " --pulses 0 " + session, 2, "pulses"},
		{out + " --pulses", 2, "--pulses"},
		{out + " --seconds 1 --pulses 4 " + session, 2, "not both"},
		{out + " --pulses 19201 " + session, 2, "ten minutes"},
		{out + " --format mp3 " + session, 2, "mp3"},
		{out + " --loud " + session, 2, "--loud"},
		{out + " " + session + " " + Quoted(folder.Path("click.wav")), 2, "alone"},
		{out + " " + Quoted(folder.Path("none.klapo")), 1, "none.klapo"},
		{out + " " + Quoted(folder.Path("broken.klapo")), 1, "broken.klapo: parse error at line 1"},
		{out + " " + Quoted(folder.Path("sound.klapo")), 1, "sound.klapo is not a klapo session\n"},
		{out + " " + Quoted(folder.Path("none.wav")), 1, "none.wav"},
		{Quoted(folder.Path()) + " " + session, 1, "is a folder"},
		{Quoted(folder.Path("no/such/out.wav")) + " " + session, 1, "no/such"},
	};
	for (const Case& c : cases) {
		Outcome run = RunKlapo("--render " + c.args);
		EXPECT_EQ(run.status, c.status) << c.args << "\n" << run.errors;
		EXPECT_NE(run.errors.find(c.named), std::string::npos) << c.args << "\n" << run.errors;
		EXPECT_EQ(run.errors.find("usage: klapo") != std::string::npos, c.status == 2)
			<< c.args;
		EXPECT_FALSE(Exists(outPath)) << c.args;
	}
	// The sound files alone: fresh tracks, said to be silent; one summary line at the end.
	Outcome sounds = RunKlapo("--render " + out + " --seconds 0.5 "
		+ Quoted(folder.Path("click.wav")));
	EXPECT_EQ(sounds.status, 0) << sounds.errors;
	EXPECT_NE(sounds.errors.find("silent until curves are drawn"), std::string::npos);
	EXPECT_NE(sounds.errors.find("0.500 s, peak -inf dBFS, 0 clamped samples"),
		std::string::npos) << sounds.errors;
	EXPECT_EQ(ReadSound(outPath).info.frames, 22050);
}

// 16-bit output carries triangular dither of one step: the error against the float render is
// spread over about half a step, never more than two, and reaches silence too. 24-bit is the
// float render rounded, and float is the render itself, silence staying exact.
TEST(Render, DithersSixteenBitsOnly)
{
	TempFolder folder;
	std::unique_ptr<SessionState> state = TwoTrackSession(folder);
	const std::string session = folder.Path("two.klapo");
	std::string reason;
	ASSERT_EQ(WriteSessionFile(session.c_str(), *state, &reason), B_OK) << reason;
	Sound sounds[3];
	const char* formats[] = {"float", "wav16", "wav24"};
	for (int32 i = 0; i < 3; i++) {
		const std::string out = folder.Path((std::string(formats[i]) + ".wav").c_str());
		Outcome run = RunKlapo("--render " + Quoted(out) + " --seconds 3 --format "
			+ formats[i] + " " + Quoted(session));
		ASSERT_EQ(run.status, 0) << run.errors;
		sounds[i] = ReadSound(out);
		ASSERT_EQ(sounds[i].info.frames, 3 * 44100) << formats[i];
	}
	const std::vector<float>& exact = sounds[0].floats;
	double squares = 0;
	double largest = 0;
	int64 silent = 0;
	int64 ditheredSilence = 0;
	int64 rounded = 0;
	int64 offStep = 0;
	for (size_t i = 0; i < exact.size(); i++) {
		const double error = (double)(sounds[1].ints[i] / 65536) - (double)exact[i] * 32767.0;
		squares += error * error;
		largest = std::fmax(largest, std::fabs(error));
		const double step24 = std::floor((double)exact[i] * 8388607.0 + 0.5);
		rounded += sounds[2].ints[i] / 256 == (int32)step24;
		const double scaled = (double)exact[i] * 32767.0;
		offStep += scaled != std::floor(scaled);
		if (exact[i] == 0.0f) {
			silent++;
			ditheredSilence += sounds[1].ints[i] != 0;
		}
	}
	const double spread = std::sqrt(squares / (double)exact.size());
	EXPECT_GT(spread, 0.4);
	EXPECT_LT(spread, 0.6);
	EXPECT_LE(largest, 2.0);
	ASSERT_GT(silent, 10000);
	// A quarter of silent samples leave zero under this noise.
	EXPECT_GT(ditheredSilence, silent / 8);
	EXPECT_EQ(rounded, (int64)exact.size());
	EXPECT_GT(offStep, (int64)exact.size() / 4);
}
