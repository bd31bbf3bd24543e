// A JACK server of the test's own (`jackd -r -d dummy` under a name no other test uses, so
// tests run side by side), and a capture client that records what Klapo sends it.
#pragma once

#include <SupportDefs.h>

#include <atomic>
#include <string>
#include <sys/types.h>
#include <vector>

typedef struct _jack_client jack_client_t;
typedef struct _jack_port jack_port_t;

namespace jacktest {

// Whether jackd can be run here; `why` says what is missing.
bool jackd_available(std::string* why);

// Test thread. A server that Start starts and the destructor stops. Every process started
// after Start (and the test itself) finds it through JACK_DEFAULT_SERVER.
class JackServer {
public:
	// jackd's output goes to `log`.
	JackServer(int32 rate, int32 period, const std::string& log);
	~JackServer();

	// Starts jackd and waits until a client can connect (false when it could not start, or
	// after 20 s).
	bool Start();
	// After Stop: the server again under the same name (false as for Start).
	bool Restart();
	// SIGTERM, and waits for it to end. (A server killed outright would keep its entry in
	// JACK's registry of servers, which holds eight, for good.)
	void Stop();
	pid_t Pid() const { return fPid; }
	const std::string& Name() const { return fName; }

private:
	bool Launch();
	bool WaitReady();

	int32 fRate;
	int32 fPeriod;
	std::string fLog;
	pid_t fPid = -1;
	std::string fName;
};

// The server's frame time of a cycle already counts that cycle's own frames, so a new buffer
// size moves it by the difference of the sizes (down, when the buffer shrinks). Less the
// cycle's frames it is the cycle's first sample in a count that runs on unbroken through
// buffer size changes: the timeline the capture below records on.
int64 sample_of_frame_time(uint32 frameTime, uint32 cycleFrames);

struct MidiEvent {
	int64 frame;  // on the capture's timeline
	uint8 bytes[3];
	int32 size;
};

// A client "capture" with the inputs in_left (channel 0), in_1 ... for further channels, and
// midi_in. It records from the first cycle after Open, every sample at its place on the
// timeline of sample_of_frame_time, so that all channels and MIDI line up.
class JackCapture {
public:
	// Room for `seconds` at 96 kHz on each channel.
	explicit JackCapture(int32 channels = 1, int32 seconds = 20);
	~JackCapture();

	bool Open();
	// Connects `audio` (and `midi`, unless null) to the inputs once those ports exist
	// (false after 20 s).
	bool Connect(const char* audio, const char* midi);
	// Connects `port` to channel `channel`'s input once that port exists.
	bool ConnectChannel(int32 channel, const char* port);
	// Stops recording; then the results below hold still.
	void Stop();
	// Leaves the server (a child that ends with exit() must, or the server waits seconds for
	// the client it lost).
	void Close();

	// A channel (0: in_left) from frame FirstFrame() on, NaN where a cycle was missed.
	std::vector<float> Audio(int32 channel = 0) const;
	int64 FirstFrame() const { return fFirstFrame.load(); }
	// The sample the server is at now, on the same timeline.
	int64 SampleNow() const;
	// Cycles that began more than their own length before the end of what was recorded:
	// none while the timeline holds.
	int32 Rewinds() const { return fRewinds.load(); }
	std::vector<MidiEvent> Midi() const;
	jack_client_t* Client() const { return fClient; }

private:
	static int Process(uint32 frames, void* arg);

	static constexpr int32 kMidiCapacity = 16384;

	bool WaitForPort(const char* port);

	const int64 fCapacity;
	jack_client_t* fClient = nullptr;
	std::vector<jack_port_t*> fAudioIn;
	jack_port_t* fMidiIn = nullptr;
	std::vector<std::vector<float>> fAudio;
	std::vector<MidiEvent> fMidi;
	std::atomic<int64> fFirstFrame{-1};
	std::atomic<int64> fAudioEnd{0};
	std::atomic<int32> fMidiCount{0};
	std::atomic<int32> fRewinds{0};
	std::atomic<bool> fRecording{true};
};

// Onsets in a recording: the first sample above `threshold` after at least `quiet` samples
// at or below it.
std::vector<int64> onsets(const std::vector<float>& samples, float threshold, int64 quiet);

}  // namespace jacktest
