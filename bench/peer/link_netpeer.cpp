// A plain Link peer for the network bench (link_network.py): it writes the times of the
// session's pulses (four a beat, on CLOCK_MONOTONIC like Klapo's pulse log) to a file, prints
// "peers N TIME" when its peer count changes, and takes commands on standard input, one a
// line: "play", "tempo BPM", "quit" (Link is disabled first, as a plain peer does).
#include <ableton/Link.hpp>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

namespace {

using MonotonicLink = ableton::BasicLink<ableton::platforms::linux::ClockMonotonic>;
constexpr double kQuantum = 4;

long long now_us(MonotonicLink& link)
{
	return (long long)link.clock().micros().count();
}

}  // namespace

int main(int argc, char** argv)
{
	if (argc < 3) {
		fprintf(stderr, "usage: link_netpeer PULSE_LOG TEMPO\n");
		return 2;
	}
	FILE* log = fopen(argv[1], "w");
	if (log == nullptr) {
		perror(argv[1]);
		return 1;
	}
	MonotonicLink link(atof(argv[2]));
	std::mutex printLock;
	link.setNumPeersCallback([&](std::size_t peers) {
		std::lock_guard<std::mutex> lock(printLock);
		printf("peers %zu %lld\n", peers, now_us(link));
		fflush(stdout);
	});
	link.enableStartStopSync(true);
	link.enable(true);

	std::atomic<bool> running{true};
	std::thread commands([&] {
		std::string line;
		while (std::getline(std::cin, line)) {
			auto state = link.captureAppSessionState();
			const std::chrono::microseconds at(now_us(link));
			if (line == "play")
				state.setIsPlaying(true, at);
			else if (line.rfind("tempo ", 0) == 0)
				state.setTempo(atof(line.c_str() + 6), at);
			else if (line == "quit")
				break;
			link.commitAppSessionState(state);
		}
		running = false;
	});

	// The pulses: each one's time on the session's timeline, written once it has passed.
	long long last = -1;
	while (running) {
		const auto state = link.captureAppSessionState();
		const std::chrono::microseconds at(now_us(link));
		const long long pulse = (long long)std::floor(state.beatAtTime(at, kQuantum) * 4);
		if (pulse > last || pulse < last - 1) {
			if (last >= 0 || pulse >= 0) {
				fprintf(log, "%lld\n",
					(long long)state.timeAtBeat(pulse / 4.0, kQuantum).count());
				fflush(log);
			}
			last = pulse;
		}
		std::this_thread::sleep_for(std::chrono::milliseconds(1));
	}
	link.enable(false);
	{
		std::lock_guard<std::mutex> lock(printLock);
		printf("left %lld\n", now_us(link));
		fflush(stdout);
	}
	commands.join();
	fclose(log);
	return 0;
}
