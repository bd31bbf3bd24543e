#include "RenderCommand.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <signal.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <AtomicWrite.h>
#include <OS.h>
#include <Path.h>
#include <PathParts.h>
#include <SoundWriter.h>

#include "OfflineRender.h"
#include "PulsePeriod.h"
#include "QuitSignals.h"
#include "RenderExtras.h"
#include "SessionFile.h"
#include "SessionFormat.h"
#include "SessionState.h"
#include "StateRender.h"
#include "Usage.h"

namespace {

int BadOption(const char* what, const char* value = nullptr)
{
	fprintf(stderr, "klapo: --render: %s%s%s\n", what, value != nullptr ? ": " : "",
		value != nullptr ? value : "");
	PrintUsage(stderr);
	return 2;
}

std::string Absolute(const std::string& path)
{
	BPath absolute(path.c_str(), nullptr, true);
	return absolute.InitCheck() == B_OK ? std::string(absolute.Path()) : path;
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

int Render(const RenderOptions& request)
{
	const std::string out = Absolute(request.out);
	if (!check_render_output(out, [](const std::string& line) {
			fprintf(stderr, "klapo: %s\n", line.c_str());
		}))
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

	RenderOrder order;
	order.state = state;
	order.out = out;
	order.shownOut = request.out;
	order.format = format;
	order.seconds = request.seconds;
	order.pulses = request.pulses;
	order.soundsRequired = request.session.empty();
	order.extras = RenderExtras(request.stemFolder, request.midiPath);
	ProgressBar bar(isatty(STDERR_FILENO) == 1);
	ProgressChannel channel(request.progressFd);
	RenderHooks hooks;
	hooks.say = [](const std::string& line) { fprintf(stderr, "klapo: %s\n", line.c_str()); };
	hooks.progress = [&](int64 done, int64 total) {
		bar.Show(done, total);
		channel.Show(done, total);
	};
	hooks.keepGoing = [&] { return channel.Alive(); };
	const RenderEnd end = render_state(order, hooks);
	bar.End();
	if (end.stopped) {
		fprintf(stderr, "klapo: %s: the program that asked for the render has gone\n",
			request.out.c_str());
		return 1;
	}
	if (end.status == 2)
		PrintUsage(stderr);
	if (end.status != 0)
		return end.status;
	const double seconds = (double)end.frames / kRenderRate;
	fprintf(stderr, "klapo: rendered %s: %.3f s, peak %.1f dBFS, %lld clamped samples, "
		"%.0fx real time\n", request.out.c_str(), seconds, peak_decibels(end.peak),
		(long long)end.clamped, end.seconds > 0 ? seconds / end.seconds : 0.0);
	channel.Done(end.frames, end.peak, end.clamped);
	return 0;
}

}  // namespace

int RunRenderCommand(const RenderOptions& request)
{
	remove_temporaries_at_quit_signals();
	// A progress reader that has gone is a failed write that ends the render, which then
	// removes its temporary, rather than a signal that would leave it behind.
	signal(SIGPIPE, SIG_IGN);
	return Render(request);
}
