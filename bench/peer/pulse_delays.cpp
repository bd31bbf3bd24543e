// pulse_delays [--seconds N] [--period US]: how late a pulse reaches the sound thread after
// the moment the micro-pulse thread meant to send it (one lead before it is due): the delays
// that the lead and the latency margin behind one buffer must absorb together. Pulses due
// close together travel in one message; each message counts once, by its first pulse (the
// others left earlier still).
//
// The program's own micro-pulse thread pulses a stand-in for the sound thread (same priority,
// same mailbox) that notes the stream time at which each pulse arrived against the due time
// the pulse carries. The device is the program's null device (clock-paced, as a sound card).
// Run it as root and as a normal user, idle and under load.
//
// Last line: p50_us= p99_us= p999_us= max_us= late= messages= lead_us= margin_us= (late:
// messages that arrived after their first pulse's due time plus the margin, whose sounds would
// miss their frame)
#include <GameMixer.h>
#include <OS.h>
#include <SoundClock.h>

#include "Song.h"
#include "KlapoMessages.h"
#include "KlapoPlayer.h"
#include "PulseGrid.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

std::vector<bigtime_t> sLateness;

int32 note_lateness(void*)
{
	for (;;) {
		// The first pulse of a message is the one sent a lead before it was due.
		PulseMessage pulses;
		if (receive_data(nullptr, &pulses, sizeof(pulses)) == kStopCode)
			return 0;
		const bigtime_t now = GameMixer::Default()->StreamTime();
		if (sLateness.size() < sLateness.capacity())
			sLateness.push_back(now - (pulses.due[0] - kPulseLead));
	}
}

}  // namespace

int main(int argc, char** argv)
{
	double seconds = 20;
	bigtime_t period = 10000;
	for (int i = 1; i < argc; i++) {
		if (strcmp(argv[i], "--seconds") == 0 && i + 1 < argc)
			seconds = atof(argv[++i]);
		else if (strcmp(argv[i], "--period") == 0 && i + 1 < argc)
			period = atoll(argv[++i]);
		else {
			fprintf(stderr, "usage: pulse_delays [--seconds N] [--period US]\n");
			return 2;
		}
	}
	setenv("KLAPO_AUDIO", "null", 1);
	Song* song = new Song();
	KlapoPlayer* player = new KlapoPlayer("KlapoLooper", 110, *song, *GameMixer::Default());
	player->SetMPulseSpeed(period);
	GameMixer::Default()->StreamTime();  // opens the device
	snooze(1000000);      // the frame clock settles

	sLateness.reserve((size_t)(seconds * 1e6 / period) + 16);
	thread_id sound = spawn_thread(&note_lateness, "soundThread", B_URGENT_PRIORITY, nullptr);
	resume_thread(sound);
	thread_id pulser = spawn_thread(&KlapoPlayer::MicroPulseThread, "microPulseThread",
		B_URGENT_PRIORITY, player);
	send_data(pulser, sound, nullptr, 0);
	resume_thread(pulser);
	snooze((bigtime_t)(seconds * 1e6));
	send_data(pulser, kStopCode, nullptr, 0);
	wait_for_thread(pulser, nullptr);
	send_data(sound, kStopCode, nullptr, 0);
	wait_for_thread(sound, nullptr);

	std::vector<bigtime_t> sorted = sLateness;
	std::sort(sorted.begin(), sorted.end());
	const size_t n = sorted.size();
	if (n == 0)
		return 1;
	auto at = [&](double q) { return sorted[std::min(n - 1, (size_t)(q * n))]; };
	const long late = std::count_if(sorted.begin(), sorted.end(),
		[](bigtime_t delay) { return delay > kPulseLead + kSoundLatencyMargin; });
	printf("user %d, period %lld us, %zu messages; stream time at arrival minus the time the "
		"first pulse was meant to go out\n", (int)getuid(), (long long)period, n);
	printf("p50_us=%lld p99_us=%lld p999_us=%lld max_us=%lld late=%ld messages=%zu lead_us=%lld "
		"margin_us=%lld\n", (long long)at(0.5), (long long)at(0.99), (long long)at(0.999),
		(long long)sorted.back(), late, n, (long long)kPulseLead,
		(long long)kSoundLatencyMargin);
	(void)song;
	return 0;
}
