// A test MIDI client "sender" with the output midi_out: it sends messages at frames given on
// the capture's timeline (sample_of_frame_time), each in the cycle that holds its frame, and
// says at which frame each really left (a cycle it was late for sends it at that cycle's
// start). It can also flood (so many messages every cycle) or send a steady clock.
#pragma once

#include <SupportDefs.h>

#include <atomic>
#include <vector>

typedef struct _jack_client jack_client_t;
typedef struct _jack_port jack_port_t;

namespace jacktest {

class JackMidiSender {
public:
	static constexpr int32 kMostMessages = 64;

	JackMidiSender();
	~JackMidiSender();

	bool Open();
	// Connects midi_out to `port` once that port exists (false after 20 s).
	bool Connect(const char* port);
	// Before the messages are armed: message `index` (1 to 3 bytes) at `frame`.
	void Set(int32 index, int64 frame, const uint8* bytes, int32 size);
	// Sends the first `count` messages set, from the next cycle on.
	void Arm(int32 count);
	// How many of the armed messages have left, and where message `index` did.
	int32 Sent() const { return fSent.load(std::memory_order_acquire); }
	int64 SentAt(int32 index) const { return fSentAt[index]; }
	// Every cycle from now on, `perCycle` clock bytes (0 stops), counted in Flooded().
	void Flood(int32 perCycle) { fFlood.store(perCycle); }
	// Before Flood: the flood's events are these byte strings in turn instead of clocks (JACK
	// passes any bytes, so they may be what no sender should send).
	void FloodWith(const std::vector<std::vector<uint8>>& events) { fFloodEvents = events; }
	int64 Flooded() const { return fFlooded.load(); }
	// From the next cycle on, a MIDI clock every `frames` frames (fractions kept, 0 stops),
	// instead of the flood.
	void ClockEvery(double frames) { fClockSpacing.store(frames); }
	// The sample the server is at now, on the capture's timeline.
	int64 SampleNow() const;
	void Close();

private:
	static int Process(uint32 frames, void* arg);

	struct Message {
		int64 frame;
		uint8 bytes[3];
		int32 size;
	};

	jack_client_t* fClient = nullptr;
	jack_port_t* fOut = nullptr;
	Message fMessages[kMostMessages] = {};
	int64 fSentAt[kMostMessages] = {};
	std::atomic<int32> fArmed{0};
	std::atomic<int32> fSent{0};
	std::atomic<int32> fFlood{0};
	std::atomic<int64> fFlooded{0};
	std::vector<std::vector<uint8>> fFloodEvents;
	size_t fNextFloodEvent = 0;  // callback only
	std::atomic<double> fClockSpacing{0};
	double fNextClock = -1;  // callback only: the next clock's frame, on the timeline
};

}  // namespace jacktest
