// The real program on a dummy server of the test's own, and the test's clients around it: a
// transport master, and readings of what the program sent to a capture client.
#pragma once

#include <jack/jack.h>
#include <jack/transport.h>

#include <sys/types.h>

#include <atomic>
#include <string>
#include <vector>

#include "JackTestServer.h"

namespace jacktest {

constexpr uint8 kClock = 0xf8;
constexpr uint8 kStart = 0xfa;
constexpr uint8 kStop = 0xfc;

// A client "master" that rolls, stops and moves the transport and, as its timebase master,
// gives bars of four beats at `tempo` (the beat counted from frame 0 at a new position, on
// from the last cycle's otherwise).
class TransportMaster {
public:
	bool Open();
	~TransportMaster();
	void SetTempo(double tempo) { fTempo.store(tempo); }
	void Roll() { jack_transport_start(fClient); }
	// The first sample of the first cycle that rolled (on the capture's timeline), or -1.
	int64 RolledAt() const { return fRolledAt.load(); }
	void Halt() { jack_transport_stop(fClient); }
	void Locate(uint32 frame) { jack_transport_locate(fClient, frame); }
	// No longer the timebase master: the transport has no bars and beats, or another
	// client's.
	void ReleaseTimebase() { jack_release_timebase(fClient); }
	// Timebase master again, unless another client is (false then).
	bool TakeTimebase()
	{
		return jack_set_timebase_callback(fClient, 1, &TransportMaster::Timebase, this) == 0;
	}
	jack_transport_state_t Query(jack_position_t* position) const
	{
		return jack_transport_query(fClient, position);
	}
	// The capture timeline's sample less the transport's frame, as of the last cycle that
	// rolled (0 before one did), and how many cycles have rolled.
	int64 RollOffset() const { return fRollOffset.load(); }
	int64 RolledCycles() const { return fRolledCycles.load(); }

private:
	static int Process(jack_nframes_t frames, void* arg);
	static void Timebase(jack_transport_state_t state, jack_nframes_t frames,
		jack_position_t* position, int newPosition, void* arg);

	jack_client_t* fClient = nullptr;
	std::atomic<double> fTempo{120};
	std::atomic<int64> fRolledAt{-1};
	std::atomic<int64> fRollOffset{0};
	std::atomic<int64> fRolledCycles{0};
	// The timebase callback's own.
	double fBeat = 0;
	double fBeatTempo = 120;
};

// The program, its standard output going to a file.
class Program {
public:
	Program(const std::vector<std::string>& args, const std::string& home,
		const std::string& output);
	~Program();
	bool Running() const { return fPid > 0; }
	pid_t Pid() const { return fPid; }
	// SIGTERM asks it to quit as closing its window does; true when it ended with status 0.
	bool Quit() { return QuitWithin(-1) == 0; }
	// SIGTERM, then its exit status once it ended; -1 (and SIGKILL) when it had not ended
	// within `limit` microseconds (a negative limit waits for as long as it takes), -2 when
	// it did not exit normally.
	int QuitWithin(bigtime_t limit);

private:
	pid_t fPid = -1;
};

std::vector<MidiEvent> realtime_after(const std::vector<MidiEvent>& events, uint8 status,
	int64 from);

// Frames from one clock to the next over the last `count` clocks after `from` (the median, so
// a pulse re-anchored by a loaded machine does not count); 0 while there are not so many.
double clock_spacing(const std::vector<MidiEvent>& events, int64 from, size_t count);

// A session whose tracks in `tracks` play `sound` at speed 1, the n-th of them on the steps
// n, n + count, n + 2 count, ... (count: `every`, or how many tracks there are), looping from
// step 0 to `loopRight`; the other tracks are empty.
bool write_session(const std::string& path, const std::string& sound,
	const std::vector<int32>& tracks, int32 loopRight = 649, int32 every = 0);

// Whether a client can open on the server and close again within `limit` microseconds: in a
// child process, so that a server that does not answer holds up nothing here.
bool server_answers(bigtime_t limit);

}  // namespace jacktest
