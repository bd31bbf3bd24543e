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
	// SIGTERM, and waits for it to end. (A server killed outright would keep its entry in
	// JACK's registry of servers, which holds eight, for good.)
	void Stop();
	pid_t Pid() const { return fPid; }
	const std::string& Name() const { return fName; }

private:
	bool WaitReady();

	int32 fRate;
	int32 fPeriod;
	std::string fLog;
	pid_t fPid = -1;
	std::string fName;
};

struct MidiEvent {
	int64 frame;  // the server's frame time
	uint8 bytes[3];
	int32 size;
};

// A client "capture" with the inputs in_left and midi_in. It records from the first cycle
// after Open, with the server's frame time of every sample, so that audio and MIDI line up.
class JackCapture {
public:
	JackCapture();
	~JackCapture();

	bool Open();
	// Connects `audio` (and `midi`, unless null) to the inputs once those ports exist
	// (false after 20 s).
	bool Connect(const char* audio, const char* midi);
	// Stops recording; then the results below hold still.
	void Stop();
	// Leaves the server (a child that ends with exit() must, or the server waits seconds for
	// the client it lost).
	void Close();

	// The left channel from frame FirstFrame() on, NaN where a cycle was missed.
	std::vector<float> Audio() const;
	int64 FirstFrame() const { return fFirstFrame.load(); }
	std::vector<MidiEvent> Midi() const;
	jack_client_t* Client() const { return fClient; }

private:
	static int Process(uint32 frames, void* arg);

	static constexpr int64 kCapacity = 96000 * 20;
	static constexpr int32 kMidiCapacity = 16384;

	jack_client_t* fClient = nullptr;
	jack_port_t* fAudioIn = nullptr;
	jack_port_t* fMidiIn = nullptr;
	std::vector<float> fAudio;
	std::vector<MidiEvent> fMidi;
	std::atomic<int64> fFirstFrame{-1};
	std::atomic<int64> fAudioEnd{0};
	std::atomic<int32> fMidiCount{0};
	std::atomic<bool> fRecording{true};
};

// Onsets in a recording: the first sample above `threshold` after at least `quiet` samples
// at or below it.
std::vector<int64> onsets(const std::vector<float>& samples, float threshold, int64 quiet);

}  // namespace jacktest
