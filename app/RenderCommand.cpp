#include "RenderCommand.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <signal.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <AtomicWrite.h>
#include <EntryRef.h>
#include <OfflineOutput.h>
#include <OS.h>
#include <Path.h>
#include <PathParts.h>
#include <SimpleGameSound.h>
#include <SoundWriter.h>

#include "KlapoPlayer.h"
#include "OfflineRender.h"
#include "PulsePeriod.h"
#include "QuitSignals.h"
#include "RenderExtras.h"
#include "SessionFile.h"
#include "SessionFormat.h"
#include "SessionState.h"
#include "Song.h"
#include "Usage.h"

namespace {

struct RenderRequest {
	std::string out;
	SoundFileFormat format = SoundFileFormat::kWav24;
	bool formatGiven = false;  // --format; else the name's ending says
	double seconds = -1;
	int64 pulses = -1;
	std::string session;
	std::vector<std::string> sounds;
	int progressFd = -1;  // --progress-fd: the machine-readable progress channel
	RenderExtras extras;  // --stems, --midi
};

bool IsSessionPath(const std::string& path)
{
	return path.size() > 6 && path.compare(path.size() - 6, 6, ".klapo") == 0;
}

int BadOption(const char* what, const char* value = nullptr)
{
	fprintf(stderr, "klapo: --render: %s%s%s\n", what, value != nullptr ? ": " : "",
		value != nullptr ? value : "");
	PrintUsage(stderr);
	return 2;
}

// 0 when the request is complete, else the exit status of a bad option.
int ParseRequest(int argc, char** argv, RenderRequest* request)
{
	if (argc < 1 || argv[0][0] == '\0' || (argv[0][0] == '-' && argv[0][1] != '\0'))
		return BadOption("the file to write comes first");
	request->out = argv[0];
	bool files = false;
	for (int i = 1; i < argc; i++) {
		const char* arg = argv[i];
		const bool option = !files && arg[0] == '-' && arg[1] != '\0';
		if (option && strcmp(arg, "--") == 0) {
			files = true;
			continue;
		}
		if (option) {
			const bool takesValue = strcmp(arg, "--seconds") == 0
				|| strcmp(arg, "--pulses") == 0 || strcmp(arg, "--format") == 0
				|| strcmp(arg, "--progress-fd") == 0 || RenderExtras::Takes(arg);
			if (!takesValue)
				return BadOption("unknown option", arg);
			if (i + 1 >= argc)
				return BadOption("a value is missing after", arg);
			const char* value = argv[++i];
			char* end = nullptr;
			errno = 0;
			if (RenderExtras::Takes(arg)) {
				request->extras.Set(arg, value);
			} else if (strcmp(arg, "--format") == 0) {
				if (!sound_file_format_named(value, &request->format)) {
					const std::string what = std::string("no such format (")
						+ kSoundFileFormatNames + ")";
					return BadOption(what.c_str(), value);
				}
				request->formatGiven = true;
			} else if (strcmp(arg, "--progress-fd") == 0) {
				long fd = strtol(value, &end, 10);
				if (end == value || *end != '\0' || errno != 0 || fd < 0 || fd > 65535
					|| fcntl((int)fd, F_GETFD) == -1)
					return BadOption("--progress-fd needs an open file descriptor", value);
				request->progressFd = (int)fd;
			} else if (strcmp(arg, "--seconds") == 0) {
				double seconds = strtod(value, &end);
				if (end == value || *end != '\0' || errno != 0 || !(seconds > 0)
					|| seconds > (double)kLongestRender / 1e6)
					return BadOption("seconds must be above 0 and at most 600", value);
				request->seconds = seconds;
			} else {
				long long pulses = strtoll(value, &end, 10);
				if (end == value || *end != '\0' || errno != 0 || pulses < 1
					|| pulses > kLongestRender / kShortestPulseWait)
					return BadOption("pulses must be a whole number from 1 to 600000", value);
				request->pulses = pulses;
			}
			continue;
		}
		if (IsSessionPath(arg) && request->session.empty() && request->sounds.empty())
			request->session = arg;
		else if (!request->session.empty())
			return BadOption("a session is rendered alone", arg);
		else
			request->sounds.push_back(arg);
	}
	if (request->seconds > 0 && request->pulses > 0)
		return BadOption("give --seconds or --pulses, not both");
	if (request->session.empty() && request->sounds.empty())
		return BadOption("a session or sound files to render are missing");

	if ((int32)request->sounds.size() > kTrackCount)
		return BadOption("at most eight sound files, one per track");
	return 0;
}

std::string Absolute(const std::string& path)
{
	BPath absolute(path.c_str(), nullptr, true);
	return absolute.InitCheck() == B_OK ? std::string(absolute.Path()) : path;
}

// Whether OUT can be written at all, said before the render rather than after it: a folder, a
// FIFO, a device (/dev/stdout on a pipe or a terminal, /dev/null) or a read-only file never is.
bool CheckOutput(const std::string& out)
{
	struct stat info;
	if (stat(out.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
		fprintf(stderr, "klapo: %s: is a folder\n", out.c_str());
		return false;
	}
	std::string reason;
	if (CheckAtomicTarget(out.c_str(), AtomicReplace::kWritableOnly, &reason) != B_OK) {
		fprintf(stderr, "klapo: %s\n", reason.c_str());
		return false;
	}
	const std::string folder = FolderOf(out);
	if (access(folder.c_str(), W_OK | X_OK) != 0) {
		fprintf(stderr, "klapo: %s: can't write in %s: %s\n", out.c_str(), folder.c_str(),
			strerror(errno));
		return false;
	}
	return true;
}

// One line, redrawn in place: rendered time, percentage, speed.
class ProgressBar {
public:
	explicit ProgressBar(bool shown) : fShown(shown), fStart(system_time()) {}

	void Show(int64 done, int64 total)
	{
		const bigtime_t now = system_time();
		if (!fShown || now - fLast < 100000)
			return;
		fLast = now;
		const double seconds = (double)done / kRenderRate;
		const double percent = total > 0 ? std::fmin(100.0, 100.0 * done / total) : 100.0;
		const double factor = seconds / ((double)(now - fStart) / 1e6);
		const int32 width = 30;
		const int32 filled = (int32)(percent / 100.0 * width);
		fprintf(stderr, "\r[%.*s%*s] %6.1f s %3.0f %% %6.0fx real time", filled,
			"##############################", width - filled, "", seconds, percent, factor);
		fflush(stderr);
		fDrawn = true;
	}
	void End()
	{
		if (fDrawn)
			fprintf(stderr, "\r\033[K");
	}

private:
	bool fShown;
	bool fDrawn = false;
	bigtime_t fStart;
	bigtime_t fLast = 0;
};

// --progress-fd: lines for the program that started the render, at most every 50 ms,
// "progress DONE TOTAL" (frames), and once the file is in place "done FRAMES PEAK CLAMPED"
// (the peak as a linear magnitude). A reader that has gone away stops the render, which
// then leaves nothing at OUT.
class ProgressChannel {
public:
	explicit ProgressChannel(int fd) : fFd(fd) {}

	void Show(int64 done, int64 total)
	{
		const bigtime_t now = system_time();
		if (fFd < 0 || now - fLast < 50000)
			return;
		fLast = now;
		char line[64];
		Say(line, snprintf(line, sizeof(line), "progress %lld %lld\n", (long long)done,
			(long long)total));
	}
	void Done(int64 frames, float peak, int64 clamped)
	{
		char line[96];
		Say(line, snprintf(line, sizeof(line), "done %lld %.9g %lld\n", (long long)frames,
			(double)peak, (long long)clamped));
	}
	// False once the reader has gone.
	bool Alive() const { return !fBroken; }

private:
	void Say(const char* line, int length)
	{
		if (fFd >= 0 && !fBroken && !WriteAll(fFd, line, (size_t)length))
			fBroken = true;
	}

	int fFd;
	bool fBroken = false;
	bigtime_t fLast = 0;
};

// The tracks of `state` and their sounds into the song and the player, as opening a session
// does. False (said on standard error) when a sound named on the command line cannot be read.
bool PutState(const SessionState& state, Song* song, KlapoPlayer* player, bool soundsRequired)
{
	for (int32 t = 0; t < kTrackCount; t++) {
		ApplyTrack(state.tracks[t], &song->tracks[t]);
		const std::string& sound = state.tracks[t].sound;
		if (sound.empty())
			continue;
		entry_ref ref(sound.c_str());
		BSimpleGameSound* voice = new BSimpleGameSound(&ref);
		if (voice->InitCheck() != B_OK) {
			delete voice;
			fprintf(stderr, "klapo: %s: can't be read as a sound%s\n", sound.c_str(),
				soundsRequired ? "" : "; its track stays silent");
			if (soundsRequired)
				return false;
			continue;
		}
		player->ReplaceVoice(t, voice);
	}
	// Each track on the note the program's MIDI out would give it.
	for (int32 t = 0; t < kTrackCount; t++)
		player->Midi().SetTrackNote(t, state.tracks[t].midiNote, state.tracks[t].sound);
	player->SetMPulseSpeed(state.microPulsePeriod);
	song->wholeSteps = state.wholeSteps;
	return true;
}

int Render(RenderRequest& request)
{
	const std::string out = Absolute(request.out);
	if (!CheckOutput(out))
		return 1;
	SoundFileFormat format = request.format;
	if (!request.formatGiven && !sound_file_format_for_name(request.out, &format)) {
		const std::string what = std::string("the name's ending gives no format (")
			+ kSoundFileEndings + "); give --format for another name";
		return BadOption(what.c_str(), request.out.c_str());
	}

	SessionState state;
	if (!request.session.empty()) {
		const std::string session = Absolute(request.session);
		std::string problem;
		if (ReadSessionFile(session.c_str(), &state, &problem) != B_OK) {
			if (problem == kNotASession)
				fprintf(stderr, "klapo: %s %s\n", request.session.c_str(), kNotASession);
			else
				fprintf(stderr, "klapo: %s: %s\n", request.session.c_str(), problem.c_str());
			return 1;
		}
	} else {
		for (size_t i = 0; i < request.sounds.size(); i++)
			state.tracks[i].sound = Absolute(request.sounds[i]);
		fprintf(stderr, "klapo: the sounds go on fresh tracks, which have no hits: the render "
			"is silent until curves are drawn\n");
	}

	if (!request.extras.Prepare(state))
		return 1;
	use_offline_sound_device(request.extras.TrackOutputs());
	std::unique_ptr<Song> song(new Song());
	std::unique_ptr<KlapoPlayer> player(new KlapoPlayer("KlapoLooper", 110, *song));
	if (!PutState(state, song.get(), player.get(), request.session.empty()))
		return 1;

	const bigtime_t period = pulse_wait(player->GetMPulseSpeed());
	int32 trackNotes[kTrackCount];
	for (int32 t = 0; t < kTrackCount; t++)
		trackNotes[t] = player->Midi().Note(t);
	RenderPlan plan;
	if (request.seconds > 0) {
		plan.bodyFrames = llround(request.seconds * kRenderRate);
		plan.pulses = (int64)std::ceil(request.seconds * 1e6 / (double)period);
		plan.tail = false;
	} else {
		plan.pulses = request.pulses > 0 ? request.pulses
			: default_render_pulses(song->tracks[0], period, song->wholeSteps);
		// Known only now that the period is: a render is at most ten minutes long.
		if ((double)plan.pulses * (double)period > (double)kLongestRender) {
			std::string what = std::to_string(plan.pulses) + " pulses of "
				+ std::to_string(period) + " us";
			return BadOption("longer than ten minutes", what.c_str());
		}
		plan.bodyFrames = llround((double)plan.pulses * (double)period * kRenderRate / 1e6);
	}

	// The file is encoded straight into the temporary that becomes OUT once complete, so that a
	// render's memory stays the same however long it is; until then OUT stays as it was, and
	// the temporary goes with a failure, a cancel or a quit signal.
	AtomicFile file;
	std::string reason;
	if (file.Open(out.c_str(), &reason) != B_OK) {
		fprintf(stderr, "klapo: %s: %s\n", request.out.c_str(), reason.c_str());
		return 1;
	}
	SoundFileWriter writer(format, kRenderRate, file.Descriptor());
	if (writer.InitCheck() != B_OK) {
		fprintf(stderr, "klapo: %s: %s\n", request.out.c_str(), writer.Problem().c_str());
		return 1;
	}
	ProgressBar bar(isatty(STDERR_FILENO) == 1);
	ProgressChannel channel(request.progressFd);
	RenderResult result;
	status_t status = render_player(player.get(), plan,
		[&](const float* frames, int32 count) {
			return channel.Alive() && writer.Write(frames, count) == B_OK;
		},
		[&](int64 done, int64 total) {
			bar.Show(done, total);
			channel.Show(done, total);
		}, &result, request.extras.Taps(period, player->PulsesPerBeat(), trackNotes));
	bar.End();
	if (!channel.Alive()) {
		fprintf(stderr, "klapo: %s: the program that asked for the render has gone\n",
			request.out.c_str());
		return 1;
	}
	if (status != B_OK && request.extras.TapFailed())
		return 1;
	if (status == B_OK)
		status = writer.Finish();
	if (status != B_OK && writer.WriteError() != 0) {
		fprintf(stderr, "klapo: %s: can't write %s: %s\n", request.out.c_str(),
			file.TemporaryPath().c_str(), strerror(writer.WriteError()));
		return 1;
	}
	if (status != B_OK) {
		fprintf(stderr, "klapo: %s: can't encode the sound: %s\n", request.out.c_str(),
			writer.Problem().empty() ? strerror(EIO) : writer.Problem().c_str());
		return 1;
	}
	if (file.Commit(&reason) != B_OK) {
		fprintf(stderr, "klapo: %s: %s\n", request.out.c_str(), reason.c_str());
		return 1;
	}
	if (!request.extras.Finish())
		return 1;
	const double seconds = (double)result.frames / kRenderRate;
	fprintf(stderr, "klapo: rendered %s: %.3f s, peak %.1f dBFS, %lld clamped samples, "
		"%.0fx real time\n", request.out.c_str(), seconds, peak_decibels(result.peak),
		(long long)writer.ClampedSamples(),
		result.seconds > 0 ? seconds / result.seconds : 0.0);
	channel.Done(result.frames, result.peak, writer.ClampedSamples());
	return 0;
}

}  // namespace

int RunRenderCommand(int argc, char** argv)
{
	remove_temporaries_at_quit_signals();
	// A progress reader that has gone is a failed write that ends the render, which then
	// removes its temporary, rather than a signal that would leave it behind.
	signal(SIGPIPE, SIG_IGN);
	RenderRequest request;
	int bad = ParseRequest(argc, argv, &request);
	if (bad != 0)
		return bad;
	return Render(request);
}
