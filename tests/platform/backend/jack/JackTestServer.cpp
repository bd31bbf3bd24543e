#include "JackTestServer.h"

#include <jack/jack.h>
#include <jack/midiport.h>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <OS.h>

extern char** environ;

namespace jacktest {

namespace {

constexpr bigtime_t kWaitLimit = 20000000;

bool on_path(const char* program)
{
	const char* path = getenv("PATH");
	std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
	size_t start = 0;
	while (start <= dirs.size()) {
		size_t end = dirs.find(':', start);
		if (end == std::string::npos)
			end = dirs.size();
		std::string candidate = dirs.substr(start, end - start) + "/" + program;
		if (access(candidate.c_str(), X_OK) == 0)
			return true;
		start = end + 1;
	}
	return false;
}

}  // namespace

int64 sample_of_frame_time(uint32 frameTime, uint32 cycleFrames)
{
	return (int64)frameTime - (int64)cycleFrames;
}

bool jackd_available(std::string* why)
{
	if (!on_path("jackd")) {
		*why = "jackd is not installed (Debian package jackd2)";
		return false;
	}
	return true;
}

JackServer::JackServer(int32 rate, int32 period, const std::string& log)
	:
	fRate(rate),
	fPeriod(period),
	fLog(log)
{
}

// A name of this process's own: tests of other builds may run beside this one.
bool JackServer::Start()
{
	static std::atomic<int32> sCount{0};
	fName = "klapo-test-" + std::to_string(getpid()) + "-" + std::to_string(sCount++);
	setenv("JACK_DEFAULT_SERVER", fName.c_str(), 1);
	return Launch();
}

bool JackServer::Restart()
{
	return fPid <= 0 && !fName.empty() && Launch();
}

bool JackServer::Launch()
{
	std::string rateText = std::to_string(fRate);
	std::string periodText = std::to_string(fPeriod);
	const char* argv[] = {"jackd", "-R", "-n", fName.c_str(), "-d", "dummy", "-r",
		rateText.c_str(), "-p", periodText.c_str(), nullptr};
	posix_spawn_file_actions_t actions;
	posix_spawn_file_actions_init(&actions);
	posix_spawn_file_actions_addopen(&actions, 1, fLog.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
		0644);
	posix_spawn_file_actions_adddup2(&actions, 1, 2);
	int failed = posix_spawnp(&fPid, "jackd", &actions, nullptr, const_cast<char**>(argv),
		environ);
	posix_spawn_file_actions_destroy(&actions);
	if (failed != 0) {
		fPid = -1;
		return false;
	}
	return WaitReady();
}

JackServer::~JackServer()
{
	if (fPid > 0) {
		kill(fPid, SIGTERM);
		waitpid(fPid, nullptr, 0);
	}
}

// The probe is jack_lsp, a process of its own: the test process itself starts no JACK threads
// before it starts its own children, and a fork of a process that already has JACK clients
// (the program's device, in-process) would inherit libjack's locks half-taken.
bool JackServer::WaitReady()
{
	const bigtime_t limit = system_time() + kWaitLimit;
	while (system_time() < limit) {
		if (waitpid(fPid, nullptr, WNOHANG) == fPid) {
			fPid = -1;
			return false;
		}
		char name[] = "jack_lsp";
		char* argv[] = {name, nullptr};
		posix_spawn_file_actions_t actions;
		posix_spawn_file_actions_init(&actions);
		posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
		posix_spawn_file_actions_adddup2(&actions, 1, 2);
		pid_t probe = -1;
		if (posix_spawnp(&probe, "jack_lsp", &actions, nullptr, argv, environ) != 0)
			probe = -1;
		posix_spawn_file_actions_destroy(&actions);
		int result = 1;
		if (probe > 0 && waitpid(probe, &result, 0) == probe && WIFEXITED(result)
			&& WEXITSTATUS(result) == 0)
			return true;
		snooze(10000);
	}
	return false;
}

void JackServer::Stop()
{
	if (fPid <= 0)
		return;
	kill(fPid, SIGTERM);
	waitpid(fPid, nullptr, 0);
	fPid = -1;
}

JackCapture::JackCapture(int32 channels, int32 seconds)
	:
	fCapacity((int64)96000 * seconds),
	fAudioIn(channels, nullptr),
	fAudio(channels, std::vector<float>(fCapacity, 0.0f)),
	fMidi(kMidiCapacity)
{
}

JackCapture::~JackCapture()
{
	Close();
}

void JackCapture::Close()
{
	if (fClient != nullptr)
		jack_client_close(fClient);
	fClient = nullptr;
}

bool JackCapture::Open()
{
	jack_status_t status;
	fClient = jack_client_open("capture", JackNoStartServer, &status);
	if (fClient == nullptr)
		return false;
	for (size_t c = 0; c < fAudioIn.size(); c++) {
		const std::string name = c == 0 ? "in_left" : "in_" + std::to_string(c);
		fAudioIn[c] = jack_port_register(fClient, name.c_str(), JACK_DEFAULT_AUDIO_TYPE,
			JackPortIsInput, 0);
		if (fAudioIn[c] == nullptr)
			return false;
	}
	fMidiIn = jack_port_register(fClient, "midi_in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
	if (fMidiIn == nullptr)
		return false;
	jack_set_process_callback(fClient, &JackCapture::Process, this);
	return jack_activate(fClient) == 0;
}

bool JackCapture::WaitForPort(const char* port)
{
	const bigtime_t limit = system_time() + kWaitLimit;
	while (jack_port_by_name(fClient, port) == nullptr) {
		if (system_time() > limit) {
			fprintf(stderr, "no port %s after 20 s; there are:", port);
			const char** ports = jack_get_ports(fClient, nullptr, nullptr, 0);
			for (int32 i = 0; ports != nullptr && ports[i] != nullptr; i++)
				fprintf(stderr, " %s", ports[i]);
			fprintf(stderr, "\n");
			jack_free(ports);
			return false;
		}
		snooze(5000);
	}
	return true;
}

bool JackCapture::Connect(const char* audio, const char* midi)
{
	if (!ConnectChannel(0, audio) || (midi != nullptr && !WaitForPort(midi)))
		return false;
	int failed = midi != nullptr ? jack_connect(fClient, midi, jack_port_name(fMidiIn)) : 0;
	if (failed != 0)
		fprintf(stderr, "jack_connect: %d\n", failed);
	return failed == 0;
}

bool JackCapture::ConnectChannel(int32 channel, const char* port)
{
	if (!WaitForPort(port))
		return false;
	int failed = jack_connect(fClient, port, jack_port_name(fAudioIn[channel]));
	if (failed != 0)
		fprintf(stderr, "jack_connect %s: %d\n", port, failed);
	return failed == 0;
}

int64 JackCapture::SampleNow() const
{
	return sample_of_frame_time(jack_time_to_frames(fClient, jack_get_time()),
		jack_get_buffer_size(fClient));
}

void JackCapture::Stop()
{
	fRecording.store(false);
}

std::vector<float> JackCapture::Audio(int32 channel) const
{
	int64 end = fAudioEnd.load(std::memory_order_acquire);
	const std::vector<float>& audio = fAudio[channel];
	return std::vector<float>(audio.begin(), audio.begin() + end);
}

std::vector<MidiEvent> JackCapture::Midi() const
{
	int32 count = fMidiCount.load(std::memory_order_acquire);
	return std::vector<MidiEvent>(fMidi.begin(), fMidi.begin() + count);
}

int JackCapture::Process(uint32 frames, void* arg)
{
	JackCapture* self = static_cast<JackCapture*>(arg);
	if (!self->fRecording.load())
		return 0;
	const int64 cycle = sample_of_frame_time(jack_last_frame_time(self->fClient), frames);
	int64 first = self->fFirstFrame.load();
	if (first < 0) {
		first = cycle;
		self->fFirstFrame.store(first);
	}
	// A missed cycle is NaN, so that nobody takes it for silence.
	const int64 at = cycle - first;
	int64 end = self->fAudioEnd.load(std::memory_order_relaxed);
	// A callback that runs a cycle late reads the next cycle's frame time, so its samples go a
	// cycle ahead and the next cycle's land on them; further back the timeline went wrong.
	if (at + frames < end)
		self->fRewinds.fetch_add(1);
	if (at >= 0 && at + frames <= self->fCapacity) {
		for (size_t c = 0; c < self->fAudioIn.size(); c++) {
			const float* in = static_cast<const float*>(
				jack_port_get_buffer(self->fAudioIn[c], frames));
			std::vector<float>& audio = self->fAudio[c];
			for (int64 i = end; i < at; i++)
				audio[i] = NAN;
			memcpy(&audio[at], in, sizeof(float) * frames);
		}
		self->fAudioEnd.store(at + frames, std::memory_order_release);
	}

	void* midi = jack_port_get_buffer(self->fMidiIn, frames);
	uint32 count = jack_midi_get_event_count(midi);
	int32 stored = self->fMidiCount.load(std::memory_order_relaxed);
	for (uint32 i = 0; i < count && stored < kMidiCapacity; i++) {
		jack_midi_event_t event;
		if (jack_midi_event_get(&event, midi, i) != 0)
			continue;
		MidiEvent& out = self->fMidi[stored++];
		out.frame = cycle + event.time;
		out.size = event.size < 3 ? (int32)event.size : 3;
		memset(out.bytes, 0, sizeof(out.bytes));
		memcpy(out.bytes, event.buffer, out.size);
	}
	self->fMidiCount.store(stored, std::memory_order_release);
	return 0;
}

std::vector<int64> onsets(const std::vector<float>& samples, float threshold, int64 quiet)
{
	std::vector<int64> found;
	int64 still = quiet;
	for (int64 i = 0; i < (int64)samples.size(); i++) {
		if (std::abs(samples[i]) > threshold) {
			if (still >= quiet)
				found.push_back(i);
			still = 0;
		} else {
			still++;
		}
	}
	return found;
}

}  // namespace jacktest
