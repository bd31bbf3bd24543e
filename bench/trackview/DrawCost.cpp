// draw_cost [--ticks N]: what the track views' drawing costs, through the real views in a real
// window.
//
// - column_redraws_us: the 650 column redraws of one track's data area
//   (KlapoDataView::DrawColumn), median of 301 rounds.
// - window_fill_us: filling a whole 752 x 468 window, median.
// - A whole cursor tick of eight tracks as the application runs it (the window locked, each
//   view's DrawCursor, Flush), then the present: on the SDL display of an X server of its own
//   (Xvfb, started here; without it, the headless display, which presents nothing), one tick
//   every 5 ms so that every tick is presented by itself. tick_draw_us is the tick's time on
//   the calling thread (median); tick_cpu_us the CPU of all this process's threads per tick
//   (drawing, hand-over, the display thread's copy and present) and tick_xserver_us the X
//   server's, each less the same time spent idle.
//
// Last line: column_redraws_us window_fill_us tick_draw_us tick_cpu_us tick_xserver_us display.
#include <AppDefs.h>
#include <Application.h>
#include <OS.h>
#include <View.h>
#include <Window.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "Klapo.h"
#include "KlapoDataView.h"

extern char** environ;

namespace {

double Median(std::vector<double> values)
{
	std::sort(values.begin(), values.end());
	return values[values.size() / 2];
}

// CPU time of every thread of a process so far, in microseconds (the scheduler's own count,
// finer than /proc/PID/stat's clock ticks).
double ProcessCpuUs(pid_t pid)
{
	const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
	double total = 0;
	if (DIR* dir = opendir(tasks.c_str())) {
		while (dirent* entry = readdir(dir)) {
			if (entry->d_name[0] == '.')
				continue;
			FILE* file = fopen((tasks + "/" + entry->d_name + "/schedstat").c_str(), "r");
			unsigned long long ns = 0;
			if (file != nullptr) {
				if (fscanf(file, "%llu", &ns) == 1)
					total += ns / 1000.0;
				fclose(file);
			}
		}
		closedir(dir);
	}
	return total;
}

// Xvfb on a free display number (-displayfd writes it once the server listens); the display's
// name, or "" when there is no server.
std::string StartXServer(pid_t* server)
{
	*server = -1;
	int fds[2];
	if (pipe(fds) != 0)
		return "";
	const char* argv[] = {"Xvfb", "-displayfd", "3", "-screen", "0", "1024x768x24", "-nolisten",
		"tcp", nullptr};
	posix_spawn_file_actions_t actions;
	posix_spawn_file_actions_init(&actions);
	posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
	posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
	posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
	if (posix_spawnp(server, argv[0], &actions, nullptr, const_cast<char**>(argv), environ) != 0)
		*server = -1;
	posix_spawn_file_actions_destroy(&actions);
	close(fds[1]);
	std::string number;
	while (*server > 0 && (number.empty() || number.back() != '\n')) {
		pollfd ready = {fds[0], POLLIN, 0};
		char buffer[16];
		ssize_t n = poll(&ready, 1, 10000) > 0 ? read(fds[0], buffer, sizeof(buffer)) : 0;
		if (n <= 0)
			break;
		number.append(buffer, (size_t)n);
	}
	close(fds[0]);
	if (number.empty() || number.back() != '\n') {
		if (*server > 0) {
			kill(*server, SIGTERM);
			waitpid(*server, nullptr, 0);
		}
		*server = -1;
		return "";
	}
	number.pop_back();
	return ":" + number;
}

struct Figures {
	double columns = 0, fill = 0, tickDraw = 0, tickCpu = 0, tickServer = 0;
};

// The application object the views need (their track store), run only to hand the main thread
// to the display; the measuring happens on its thread, where the real cursor tick runs too.
class DrawCostApp : public Klapo {
public:
	DrawCostApp(int32 ticks, pid_t server) : fTicks(ticks), fServer(server) {}

	void ReadyToRun() override
	{
		// Measured on a thread that runs no looper, holding the window's lock: checked builds
		// stop any other looper's thread that draws into a running window.
		std::thread measuring([this] { Measure(); });
		measuring.join();
		PostMessage(B_QUIT_REQUESTED);
	}

	Figures figures;
	bool ok = false;

private:
	void Measure()
	{
		for (Track& track : song.tracks)
			track.SetDefaults();
		// Eight views stacked as in the main window, with curves and hits to draw.
		BWindow* window = new BWindow(BRect(50, 100, 802, 568), "draw cost", B_TITLED_WINDOW,
			B_NOT_RESIZABLE);
		BView* background = new BView(window->Bounds(), "background", B_FOLLOW_ALL_SIDES,
			B_WILL_DRAW);
		window->AddChild(background);
		KlapoDataView* views[kTrackCount];
		for (int32 i = 0; i < kTrackCount; i++) {
			Track& track = song.tracks[i];
			for (int32 s = 0; s < kStepCount; s++) {
				track.pan[s] = (s % 100) / 50.0f - 1;
				track.gain[s] = (s % 37) / 37.0f;
				track.freq[s] = ((s * 7) % 100) / 50.0f - 1;
				track.hits[s] = s % 3 == 0 ? 1 : 0;
			}
			views[i] = new KlapoDataView(BRect(0, 53 * i, 752, 53 * i + 52), "dataView", i, song, *this);
			views[i]->SetViewColor(0, 0, 0);
			views[i]->SetLowColor(0, 0, 0);
			background->AddChild(views[i]);
			views[i]->SetName("empty");
		}
		window->Show();
		// The first frame reaches the screen before anything is measured.
		snooze(500000);
		if (!window->Lock())
			return;

		const int kRounds = 301;
		std::vector<double> columns, fills;
		for (int round = 0; round < kRounds; round++) {
			bigtime_t start = system_time();
			for (int32 x = 101; x < 751; x++)
				views[1]->DrawColumn(x);
			columns.push_back((double)(system_time() - start));

			start = system_time();
			background->SetHighColor(0, 0, round % 2 ? 0 : 200);
			background->FillRect(background->Bounds());
			fills.push_back((double)(system_time() - start));
		}
		for (KlapoDataView* view : views)
			view->Draw(view->Bounds());
		window->Flush();
		window->Unlock();
		figures.columns = Median(columns);
		figures.fill = Median(fills);

		// Idle first, then ticks, over the same number of 5 ms sleeps.
		const pid_t self = getpid();
		double cpu = ProcessCpuUs(self), server = fServer > 0 ? ProcessCpuUs(fServer) : 0;
		for (int32 i = 0; i < fTicks; i++)
			snooze(5000);
		const double idleCpu = ProcessCpuUs(self) - cpu;
		const double idleServer = fServer > 0 ? ProcessCpuUs(fServer) - server : 0;

		std::vector<double> ticks;
		int32 step = 0;
		cpu = ProcessCpuUs(self);
		server = fServer > 0 ? ProcessCpuUs(fServer) : 0;
		for (int32 i = 0; i < fTicks; i++) {
			const bigtime_t start = system_time();
			if (!window->Lock())
				return;
			for (KlapoDataView* view : views)
				view->DrawCursor((short)(101 + step));
			window->Flush();
			window->Unlock();
			ticks.push_back((double)(system_time() - start));
			step = (step + 3) % kStepCount;  // about what a 10 ms pulse at speed 0.5 moves
			snooze(5000);
		}
		figures.tickCpu = (ProcessCpuUs(self) - cpu - idleCpu) / fTicks;
		figures.tickServer = fServer > 0 ? (ProcessCpuUs(fServer) - server - idleServer) / fTicks
										 : 0;
		figures.tickDraw = Median(ticks);
		if (window->Lock())
			window->Quit();
		ok = true;
	}

	int32 fTicks;
	pid_t fServer;
};

}  // namespace

int main(int argc, char** argv)
{
	int32 ticks = 1000;
	for (int i = 1; i + 1 < argc; i++) {
		if (strcmp(argv[i], "--ticks") == 0)
			ticks = std::max(10, atoi(argv[i + 1]));
	}
	pid_t server = -1;
	const std::string display = StartXServer(&server);
	if (!display.empty()) {
		setenv("DISPLAY", display.c_str(), 1);
		setenv("KLAPO_DISPLAY", "sdl", 1);
	} else {
		setenv("KLAPO_DISPLAY", "headless", 1);
	}
	setenv("KLAPO_AUDIO", "null", 1);
	char configDir[] = "/tmp/klapo-bench-XXXXXX";
	if (mkdtemp(configDir) != nullptr) {
		setenv("XDG_CONFIG_HOME", configDir, 1);
		setenv("XDG_STATE_HOME", configDir, 1);
	}

	Figures figures;
	bool ok;
	{
		DrawCostApp app(ticks, server);
		app.Run();
		figures = app.figures;
		ok = app.ok;
	}
	if (server > 0) {
		kill(server, SIGTERM);
		waitpid(server, nullptr, 0);
	}
	std::error_code ignored;
	std::filesystem::remove_all(configDir, ignored);
	if (!ok) {
		printf("draw_cost: the window could not be drawn\n");
		return 1;
	}
	printf("column_redraws_us=%.1f window_fill_us=%.1f tick_draw_us=%.1f tick_cpu_us=%.1f "
		   "tick_xserver_us=%.1f display=%s\n",
		figures.columns, figures.fill, figures.tickDraw, figures.tickCpu, figures.tickServer,
		display.empty() ? "headless" : "sdl-xvfb");
	return 0;
}
