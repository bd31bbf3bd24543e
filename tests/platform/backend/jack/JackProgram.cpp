#include "JackProgram.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>

#include <OS.h>

#include "SpawnProgram.h"

namespace jacktest {

bool TransportMaster::Open()
{
	jack_status_t status;
	fClient = jack_client_open("master", JackNoStartServer, &status);
	return fClient != nullptr
		&& jack_set_process_callback(fClient, &TransportMaster::Process, this) == 0
		&& jack_activate(fClient) == 0
		&& jack_set_timebase_callback(fClient, 0, &TransportMaster::Timebase, this) == 0;
}

int TransportMaster::Process(jack_nframes_t frames, void* arg)
{
	TransportMaster* self = static_cast<TransportMaster*>(arg);
	jack_position_t position;
	if (jack_transport_query(self->fClient, &position) == JackTransportRolling) {
		const int64 sample = sample_of_frame_time(jack_last_frame_time(self->fClient), frames);
		self->fRollOffset.store(sample - (int64)position.frame);
		self->fRolledCycles.fetch_add(1);
	}
	return 0;
}

TransportMaster::~TransportMaster()
{
	if (fClient != nullptr)
		jack_client_close(fClient);
}

void TransportMaster::Timebase(jack_transport_state_t state, jack_nframes_t frames,
	jack_position_t* position, int newPosition, void* arg)
{
	TransportMaster* self = static_cast<TransportMaster*>(arg);
	if (state == JackTransportRolling && self->fRolledAt.load() < 0) {
		self->fRolledAt.store(
			sample_of_frame_time(jack_last_frame_time(self->fClient), frames));
	}
	const double tempo = self->fTempo.load();
	if (newPosition != 0)
		self->fBeat = position->frame * tempo / (60.0 * position->frame_rate);
	else
		self->fBeat += frames * self->fBeatTempo / (60.0 * position->frame_rate);
	self->fBeatTempo = tempo;
	// A whole tick, as masters give it.
	const int64 ticks = (int64)std::floor(self->fBeat * 1920 + 1e-6);
	position->valid = JackPositionBBT;
	position->bar = (int32_t)(ticks / (4 * 1920)) + 1;
	position->beat = (int32_t)(ticks / 1920 % 4) + 1;
	position->tick = (int32_t)(ticks % 1920);
	position->bar_start_tick = (double)(position->bar - 1) * 4 * 1920;
	position->beats_per_bar = 4;
	position->beat_type = 4;
	position->ticks_per_beat = 1920;
	position->beats_per_minute = tempo;
}

Program::Program(const std::vector<std::string>& args, const std::string& home,
	const std::string& output)
{
	setenv("KLAPO_DISPLAY", "headless", 1);
	setenv("XDG_CONFIG_HOME", home.c_str(), 1);
	setenv("XDG_STATE_HOME", home.c_str(), 1);
	const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
	if (out < 0)
		return;
	fPid = testsupport::spawn_program(KLAPO_BINARY, args, out);
	close(out);
}

Program::~Program()
{
	QuitWithin(20000000);
}

int Program::QuitWithin(bigtime_t limit)
{
	if (fPid <= 0)
		return -1;
	kill(fPid, SIGTERM);
	const bigtime_t deadline = system_time() + limit;
	int status = 0;
	pid_t ended;
	while ((ended = waitpid(fPid, &status, limit < 0 ? 0 : WNOHANG)) == 0) {
		if (system_time() > deadline) {
			kill(fPid, SIGKILL);
			waitpid(fPid, nullptr, 0);
			fPid = -1;
			return -1;
		}
		snooze(10000);
	}
	fPid = -1;
	if (ended < 0 || !WIFEXITED(status))
		return -2;
	return WEXITSTATUS(status);
}

std::vector<MidiEvent> realtime_after(const std::vector<MidiEvent>& events, uint8 status,
	int64 from)
{
	std::vector<MidiEvent> found;
	for (const MidiEvent& event : events) {
		if (event.size == 1 && event.bytes[0] == status && event.frame >= from)
			found.push_back(event);
	}
	return found;
}

double clock_spacing(const std::vector<MidiEvent>& events, int64 from, size_t count)
{
	std::vector<MidiEvent> clocks = realtime_after(events, kClock, from);
	if (clocks.size() < count + 1)
		return 0;
	std::vector<int64> spacings;
	for (size_t i = clocks.size() - count; i < clocks.size(); i++)
		spacings.push_back(clocks[i].frame - clocks[i - 1].frame);
	std::sort(spacings.begin(), spacings.end());
	return (double)spacings[spacings.size() / 2];
}

bool write_session(const std::string& path, const std::string& sound,
	const std::vector<int32>& tracks, int32 loopRight, int32 every)
{
	const int32 stride = every > 0 ? every : (int32)tracks.size();
	auto curve = [](const char* value) {
		std::string text = "[";
		for (int32 i = 0; i < 650; i++)
			text += std::string(i > 0 ? ", " : "") + value;
		return text + "]";
	};
	std::string json = "{\"format\": \"klapo-session\", \"version\": 1, "
		"\"micropulsePeriod\": 125000, \"activeTrack\": 0, \"tracks\": [";
	for (int32 t = 0; t < 8; t++) {
		const auto found = std::find(tracks.begin(), tracks.end(), t);
		std::string hits;
		if (found != tracks.end()) {
			for (int32 step = (int32)(found - tracks.begin()); step < 650; step += stride)
				hits += (hits.empty() ? "" : ", ") + std::to_string(step);
		}
		json += std::string(t > 0 ? ", " : "") + "{\"sound\": "
			+ (found != tracks.end() ? "\"" + sound + "\"" : std::string("null"))
			+ ", \"muted\": false, \"zoomed\": false, \"lumpiness\": 0, \"freqRange\": 0,"
			" \"glissTime\": 0, \"speed\": 1, \"trackGain\": 1, \"position\": 0,"
			" \"loopLeft\": 0, \"loopRight\": " + std::to_string(loopRight) + ", \"hits\": ["
			+ hits + "], \"events\": "
			+ curve("0") + ", \"pan\": " + curve("0") + ", \"gain\": " + curve("1")
			+ ", \"freq\": " + curve("0") + "}";
	}
	json += "]}\n";
	std::ofstream out(path);
	out << json;
	return out.good();
}

bool server_answers(bigtime_t limit)
{
	// jack_lsp opens a client, lists the ports and closes it: a process of its own, never a
	// fork of this one, whose JACK clients a child would inherit half-way.
	const int null = open("/dev/null", O_WRONLY);
	pid_t probe = -1;
	char name[] = "jack_lsp";
	char* argv[] = {name, nullptr};
	posix_spawn_file_actions_t actions;
	posix_spawn_file_actions_init(&actions);
	posix_spawn_file_actions_adddup2(&actions, null, 1);
	posix_spawn_file_actions_adddup2(&actions, null, 2);
	if (posix_spawnp(&probe, "jack_lsp", &actions, nullptr, argv, environ) != 0)
		probe = -1;
	posix_spawn_file_actions_destroy(&actions);
	close(null);
	if (probe < 0)
		return false;
	const bigtime_t deadline = system_time() + limit;
	int status = 0;
	pid_t ended;
	while ((ended = waitpid(probe, &status, WNOHANG)) == 0) {
		if (system_time() > deadline) {
			kill(probe, SIGKILL);
			waitpid(probe, nullptr, 0);
			return false;
		}
		snooze(10000);
	}
	return ended == probe && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace jacktest
