// JACK output: a client "klapo" with the ports out_left and out_right, midi_out and midi_in (and, when asked for,
// track0_left ... trackN_right, the transport read on every cycle and its bars and beats given
// as its timebase master), following the server's rate and buffer size. It never starts a server. When the server goes away, the same render
// hook goes on being pulled by a fallback device, so playback and editing carry on silently,
// and the client is opened again once a server answers (at the same rate) within a while.
#include "audio/AudioDevice.h"
#include "audio/jack/BoundedCall.h"
#include "audio/jack/JackAudio.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include <jack/jack.h>
#include <jack/midiport.h>
#include <jack/transport.h>

#include <MidiIn.h>
#include <OS.h>
#include <SoundTransport.h>

namespace {

// The largest buffer a JACK server hands out; the interleaved scratch buffer holds one.
constexpr int32 kMaxJackFrames = 8192;
// More track outputs than this are not registered.
constexpr int32 kMostTrackOutputs = 16;
// How long opening or closing the client may wait for the server. A server that answers does
// so within milliseconds, even on a loaded machine; one stopped or wedged never does.
constexpr bigtime_t kAnswerBound = 2000000;
// After the server went away: a new client is tried this often, this many times (two minutes,
// time enough to restart a server with other settings).
constexpr bigtime_t kRetryInterval = 500000;
constexpr int32 kRetries = 240;

void QuietJack(const char*)
{
}

// JACK's calls for the process callback, which clang's effect analysis cannot see into.
KLAPO_TRUSTED_CALLS_BEGIN
// Returns the port's buffer for this cycle, which the server owns: JACK allows it in process().
KLAPO_NONBLOCKING void* PortBuffer(jack_port_t* port, jack_nframes_t frames)
{
	return jack_port_get_buffer(port, frames);
}

// Read the server's clock and this cycle's times from shared memory: real-time safe by JACK's
// own contract for process().
KLAPO_NONBLOCKING int CycleTimes(jack_client_t* client, jack_nframes_t* frames, jack_time_t* start,
	jack_time_t* next, float* period)
{
	return jack_get_cycle_times(client, frames, start, next, period);
}

KLAPO_NONBLOCKING jack_time_t ServerTime()
{
	return jack_get_time();
}

// Clear and fill the MIDI port's buffer of this cycle in place: JACK allows both in process().
KLAPO_NONBLOCKING void ClearMidi(void* buffer)
{
	jack_midi_clear_buffer(buffer);
}

// Read this cycle's MIDI input in place: JACK allows both in process().
KLAPO_NONBLOCKING uint32 MidiEventCount(void* buffer)
{
	return jack_midi_get_event_count(buffer);
}

KLAPO_NONBLOCKING int ReadMidiEvent(jack_midi_event_t* event, void* buffer, uint32 index)
{
	return jack_midi_event_get(event, buffer, index);
}

KLAPO_NONBLOCKING int WriteMidiEvent(void* buffer, jack_nframes_t at, const uint8* bytes,
	size_t size)
{
	return jack_midi_event_write(buffer, at, bytes, size);
}

// The transport as of this cycle's first frame: JACK allows it in process().
KLAPO_NONBLOCKING jack_transport_state_t TransportQuery(jack_client_t* client,
	jack_position_t* position)
{
	return jack_transport_query(client, position);
}

// Start, stop and move the transport: requests JACK takes on any thread, the server carrying them
// out at a cycle's start.
void TransportStart(jack_client_t* client)
{
	jack_transport_start(client);
}

void TransportStop(jack_client_t* client)
{
	jack_transport_stop(client);
}

void TransportLocate(jack_client_t* client, jack_nframes_t frame)
{
	jack_transport_locate(client, frame);
}

// The port's latency as the client keeps it (no call to the server): JACK allows it anywhere.
KLAPO_NONBLOCKING jack_nframes_t PlaybackLatency(jack_port_t* port)
{
	jack_latency_range_t range;
	jack_port_get_latency_range(port, JackPlaybackLatency, &range);
	return range.max;
}
KLAPO_TRUSTED_CALLS_END

// A SoundTransport in relaxed atomics, for a sequence-counted hand-over from the callback.
class TransportCycle {
public:
	KLAPO_NONBLOCKING void Write(const SoundTransport& cycle)
	{
		constexpr auto relaxed = std::memory_order_relaxed;
		fRolling.store(cycle.rolling, relaxed);
		fStarting.store(cycle.starting, relaxed);
		fBeatsPerMinute.store(cycle.beatsPerMinute, relaxed);
		fStreamFrame.store(cycle.streamFrame, relaxed);
		fFrame.store(cycle.frame, relaxed);
		fRate.store(cycle.rate, relaxed);
		fBbt.store(cycle.bbt, relaxed);
		fBar.store(cycle.bar, relaxed);
		fBeat.store(cycle.beat, relaxed);
		fTick.store(cycle.tick, relaxed);
		fTicksPerBeat.store(cycle.ticksPerBeat, relaxed);
		fBeatsPerBar.store(cycle.beatsPerBar, relaxed);
	}

	SoundTransport Read() const
	{
		constexpr auto relaxed = std::memory_order_relaxed;
		SoundTransport cycle;
		cycle.rolling = fRolling.load(relaxed);
		cycle.starting = fStarting.load(relaxed);
		cycle.beatsPerMinute = fBeatsPerMinute.load(relaxed);
		cycle.streamFrame = fStreamFrame.load(relaxed);
		cycle.frame = fFrame.load(relaxed);
		cycle.rate = fRate.load(relaxed);
		cycle.bbt = fBbt.load(relaxed);
		cycle.bar = fBar.load(relaxed);
		cycle.beat = fBeat.load(relaxed);
		cycle.tick = fTick.load(relaxed);
		cycle.ticksPerBeat = fTicksPerBeat.load(relaxed);
		cycle.beatsPerBar = fBeatsPerBar.load(relaxed);
		return cycle;
	}

private:
	std::atomic<bool> fRolling{false};
	std::atomic<bool> fStarting{false};
	std::atomic<double> fBeatsPerMinute{0};
	std::atomic<int64> fStreamFrame{0};
	std::atomic<int64> fFrame{0};
	std::atomic<int32> fRate{0};
	std::atomic<bool> fBbt{false};
	std::atomic<int32> fBar{1};
	std::atomic<int32> fBeat{1};
	std::atomic<int32> fTick{0};
	std::atomic<double> fTicksPerBeat{1920};
	std::atomic<double> fBeatsPerBar{4};
};

class JackAudioDevice : public AudioDevice {
public:
	JackAudioDevice(const AudioDeviceOptions& options, AudioDeviceFactory fallback)
		:
		fOptions(options),
		fMakeFallback(fallback)
	{
		fTrackCount = options.trackOutputs < 0 ? 0
			: (options.trackOutputs < kMostTrackOutputs ? options.trackOutputs
				: kMostTrackOutputs);
	}

	// Only a device that never started is deleted (the mixer keeps its own for good).
	~JackAudioDevice() override
	{
		Connection* connection = fConnection.exchange(nullptr);
		if (connection != nullptr)
			CloseConnection(connection);
		delete fFallback.load();
		delete[] fScratch;
		delete[] fTrackScratch;
	}

	// Everything that asks the server something (opening the client, its ports, activating
	// it, connecting it) runs on a thread of its own, waited for kAnswerBound at most: a
	// server that does not answer must not hold up the program. B_TIMED_OUT then; the device
	// must be kept (not deleted), since that thread may still get a client, which it closes.
	status_t Open(int32, int32, AudioRenderHook hook, void* cookie) override
	{
		fHook = hook;
		fCookie = cookie;
		// libjack explains on standard error why no server answered; having none is the usual
		// case, and the caller simply takes another device.
		jack_set_error_function(&QuietJack);
		jack_set_info_function(&QuietJack);
		status_t* result = new status_t(B_DEVICE_NOT_FOUND);
		const bool answered = call_within([this, result] {
			Connection* connection = nullptr;
			*result = Connect(&connection);
			std::lock_guard<std::mutex> hold(fSwitchLock);
			if (connection != nullptr && fAbandoned)
				CloseConnection(fConnection.exchange(nullptr));
		}, kAnswerBound);
		if (!answered) {
			std::lock_guard<std::mutex> hold(fSwitchLock);
			fAbandoned = true;
			// The result stays with the call, which may still write it.
			return B_TIMED_OUT;
		}
		const status_t status = *result;
		delete result;
		return status;
	}

	// The client is active since Open; from now on its cycles pull the render hook.
	void Start() override
	{
		std::lock_guard<std::mutex> hold(fSwitchLock);
		fStarted = true;
		sOpenDevice.store(this);
		atexit(&JackAudioDevice::AtExit);
		if (fLost.load())
			FallBack();
		else
			TakeOver(kJackPulls);
	}

	int32 Rate() const override { return fRate; }
	KLAPO_NONBLOCKING int32 BufferFrames() const override { return fBufferFrames.load(); }
	const char* Name() const override
	{
		AudioDevice* fallback = fFallback.load();
		return fLost.load() && fallback != nullptr ? fallback->Name() : "jack";
	}
	bigtime_t Now() override { return system_time(); }
	bool ExactCallbackTimes() const override { return true; }
	KLAPO_NONBLOCKING double CallbackUsPerFrame() const override { return fUsPerFrame; }
	// How long after its cycle's start a buffer is heard, as the server works it out for the
	// ports out_left is connected to (0 while it is connected to none), as of the last cycle.
	bigtime_t OutputLatency() const override
	{
		if (fLost.load())
			return 0;
		return (bigtime_t)fLatencyFrames.load() * 1000000 / fRate;
	}

	// Inside the render hook: into this cycle's MIDI buffer, at the frame the mixer is at.
	KLAPO_NONBLOCKING void WriteMidi(int32 offset, const uint8* bytes, int32 size) override
	{
		if (fMidiBuffer == nullptr || offset < 0)
			return;
		jack_nframes_t at = fMidiBase + (jack_nframes_t)offset;
		if (at < fMidiFrames)
			WriteMidiEvent(fMidiBuffer, at, bytes, (size_t)size);
	}

	int32 TrackOutputCount() const override { return fTrackCount; }
	// Inside the render hook: the scratch pairs of the chunk being rendered, while a cycle of
	// the server's is (not for missed cycles, nor once the fallback pulls).
	KLAPO_NONBLOCKING float* const* TrackBuffers() override { return fTrackTargets; }

	bool Transport(SoundTransport* transport) const override
	{
		if (!fOptions.followTransport || fLost.load() || !fTransportSeen.load())
			return false;
		uint32 before, after;
		do {
			before = fCycleSequence.load(std::memory_order_acquire);
			*transport = fCycle.Read();
			std::atomic_thread_fence(std::memory_order_acquire);
			after = fCycleSequence.load(std::memory_order_relaxed);
		} while ((before & 1) != 0 || before != after);
		return true;
	}

	bool RequestTransport(TransportRequest request, int64 frame) override
	{
		Connection* connection = fConnection.load();
		if (!fOptions.followTransport || fLost.load() || connection == nullptr)
			return false;
		switch (request) {
			case TransportRequest::kRoll:
				TransportStart(connection->client);
				break;
			case TransportRequest::kStop:
				TransportStop(connection->client);
				break;
			case TransportRequest::kLocate:
				TransportLocate(connection->client, (jack_nframes_t)frame);
				break;
		}
		return true;
	}

	int32 Xruns() const { return fXruns.load(); }
	bool Lost() const { return fLost.load(); }

	static std::atomic<JackAudioDevice*> sOpenDevice;

private:
	// One client on one server: a new one each time the device connects again. One whose
	// server went away is only memory, kept (closing it would talk to a server that is not
	// there).
	struct Connection {
		JackAudioDevice* device = nullptr;
		jack_client_t* client = nullptr;
		jack_port_t* left = nullptr;
		jack_port_t* right = nullptr;
		jack_port_t* midi = nullptr;
		jack_port_t* midiIn = nullptr;
		jack_port_t* tracks[2 * kMostTrackOutputs] = {};
		std::atomic<bool> lost{false};
		// The one before it, whose server went away: kept, with everything libjack holds.
		Connection* previous = nullptr;
	};

	// Who pulls the render hook: nobody (while one hands over to the other), the JACK
	// client's cycles, or the fallback device.
	enum Puller : int32 { kNobodyPulls, kJackPulls, kFallbackPulls };

	// Open's call or the reconnecting thread. A client with its ports and callbacks, made the
	// current connection when it is the first, active and (unless asked not to) connected
	// to the playback ports. B_MISMATCHED_VALUES for a server at another rate than the first.
	status_t Connect(Connection** made)
	{
		const bool first = fConnection.load() == nullptr && !fLost.load();
		Connection* connection = new Connection();
		connection->device = this;
		jack_status_t status;
		connection->client = jack_client_open("klapo", JackNoStartServer, &status);
		if (connection->client == nullptr) {
			delete connection;
			return B_DEVICE_NOT_FOUND;
		}
		jack_client_t* client = connection->client;
		connection->left = jack_port_register(client, "out_left", JACK_DEFAULT_AUDIO_TYPE,
			JackPortIsOutput, 0);
		connection->right = jack_port_register(client, "out_right", JACK_DEFAULT_AUDIO_TYPE,
			JackPortIsOutput, 0);
		connection->midi = jack_port_register(client, "midi_out", JACK_DEFAULT_MIDI_TYPE,
			JackPortIsOutput, 0);
		connection->midiIn = jack_port_register(client, "midi_in", JACK_DEFAULT_MIDI_TYPE,
			JackPortIsInput, 0);
		bool ports = connection->left != nullptr && connection->right != nullptr
			&& connection->midi != nullptr && connection->midiIn != nullptr;
		for (int32 p = 0; ports && p < 2 * fTrackCount; p++) {
			char name[32];
			snprintf(name, sizeof(name), "track%d_%s", (int)(p / 2),
				p % 2 == 0 ? "left" : "right");
			connection->tracks[p] = jack_port_register(client, name, JACK_DEFAULT_AUDIO_TYPE,
				JackPortIsOutput, 0);
			ports = connection->tracks[p] != nullptr;
		}
		const int32 rate = (int32)jack_get_sample_rate(client);
		if (!ports || (!first && rate != fRate)) {
			CloseConnection(connection);
			return ports ? B_MISMATCHED_VALUES : B_DEVICE_NOT_FOUND;
		}
		if (first) {
			fRate = rate;
			fScratch = new float[kMaxJackFrames * 2];
			if (fTrackCount > 0) {
				fTrackScratch = new float[(size_t)fTrackCount * kMaxJackFrames * 2];
				for (int32 t = 0; t < fTrackCount; t++)
					fTrackChunks[t] = fTrackScratch + (size_t)t * kMaxJackFrames * 2;
			}
			fConnection.store(connection);
		}
		fBufferFrames.store((int32)jack_get_buffer_size(client));
		jack_set_process_callback(client, &JackAudioDevice::Process, connection);
		jack_set_buffer_size_callback(client, &JackAudioDevice::BufferSizeChanged, connection);
		// No xrun callback: a server notifies every client that has one of every xrun, over a
		// socket, and once a client stopped (SIGSTOP, Ctrl+Z) leaves those unread, jackd's
		// request thread hangs on it for good and no client can open or close. This client's
		// own xruns show in its cycles' frame times instead (CycleStart).
		jack_on_info_shutdown(client, &JackAudioDevice::ServerGone, connection);
		// A start waits until the program says it is ready (a slow-sync client), so that its
		// first pulse can go on the frame the transport rolls on.
		if (fOptions.followTransport)
			jack_set_sync_callback(client, &JackAudioDevice::Sync, connection);
		if (jack_activate(client) != 0) {
			if (first)
				fConnection.store(nullptr);
			CloseConnection(connection);
			return B_DEVICE_NOT_FOUND;
		}
		// Conditional: a master the user already has keeps its place.
		if (fOptions.leadTimebase) {
			fTimebaseKnown = false;
			if (jack_set_timebase_callback(client, 1, &JackAudioDevice::Timebase, connection)
				!= 0) {
				printf("jack transport: another client is the timebase master\n");
				fflush(stdout);
			}
		}
		if (fOptions.connectPorts)
			ConnectToPlayback(connection);
		*made = connection;
		return B_OK;
	}

	void ConnectToPlayback(Connection* connection)
	{
		jack_client_t* client = connection->client;
		const char** ports = jack_get_ports(client, nullptr, JACK_DEFAULT_AUDIO_TYPE,
			JackPortIsPhysical | JackPortIsInput);
		if (ports == nullptr)
			return;
		if (ports[0] != nullptr) {
			jack_connect(client, jack_port_name(connection->left), ports[0]);
			jack_connect(client, jack_port_name(connection->right),
				ports[1] != nullptr ? ports[1] : ports[0]);
		}
		jack_free(ports);
	}

	// Leaves the server, waiting kAnswerBound at most for it (a stopped server would hold up
	// the quit); a client not closed by then is left to go when the program does.
	static void CloseConnection(Connection* connection)
	{
		if (connection == nullptr || connection->lost.load())
			return;
		jack_client_t* client = connection->client;
		if (!call_within([client] {
			// Another client may become the master at once (nothing when this is none).
			jack_release_timebase(client);
			jack_deactivate(client);
			jack_client_close(client);
		}, kAnswerBound)) {
			printf("jack server not answering, left without closing\n");
			fflush(stdout);
		}
	}

	// Under fSwitchLock. `puller` pulls the render hook from now on, once neither pulls it
	// any more: each marks itself busy before it looks at who pulls, so after the wait
	// neither is still inside the hook on the strength of the old choice.
	void TakeOver(Puller puller)
	{
		fPuller.store(kNobodyPulls);
		while (fBusy.load() || fFallbackBusy.load())
			snooze(100);
		fPuller.store(puller);
	}

	// Under fSwitchLock. The fallback pulls (made on the first loss), and a thread tries to
	// connect again.
	void FallBack()
	{
		if (fFallback.load() == nullptr) {
			AudioDevice* fallback = fMakeFallback();
			fallback->Open(fRate, fBufferFrames.load(), &JackAudioDevice::FallbackRender, this);
			fFallback.store(fallback);
			fallback->Start();
		}
		TakeOver(kFallbackPulls);
		printf("jack server gone, playing silently\n");
		fflush(stdout);
		if (!fReconnecting && !fQuitting) {
			fReconnecting = true;
			try {
				std::thread(&JackAudioDevice::Reconnect, this).detach();
			} catch (const std::system_error&) {
				fReconnecting = false;
			}
		}
	}

	// A thread of its own, while the fallback pulls: a new client once a server answers.
	void Reconnect()
	{
		for (int32 attempt = 0; attempt < kRetries; attempt++) {
			snooze(kRetryInterval);
			if (fQuitting.load())
				break;
			Connection* connection = nullptr;
			const status_t status = Connect(&connection);
			if (status == B_MISMATCHED_VALUES) {
				printf("jack server back at another rate, playing silently\n");
				fflush(stdout);
				break;
			}
			if (status != B_OK)
				continue;
			std::lock_guard<std::mutex> hold(fSwitchLock);
			if (fQuitting.load()) {
				CloseConnection(connection);
				break;
			}
			connection->previous = fConnection.load();
			fConnection.store(connection);
			fCycleFrameKnown = false;
			fLost.store(false);
			TakeOver(kJackPulls);
			printf("jack server back\n");
			fflush(stdout);
			// Gone again before it took over: the next round.
			if (connection->lost.load()) {
				fLost.store(true);
				TakeOver(kFallbackPulls);
				continue;
			}
			fReconnecting = false;
			return;
		}
		std::lock_guard<std::mutex> hold(fSwitchLock);
		fReconnecting = false;
	}

	// Callback. What the transport does this cycle, with the stream frame it begins on, for
	// Transport() on other threads: a writer that never waits, readers retry while the count
	// is odd or moved.
	KLAPO_NONBLOCKING void ReadTransport(Connection* connection)
	{
		jack_position_t position;
		const jack_transport_state_t state = TransportQuery(connection->client, &position);
		SoundTransport cycle;
		cycle.rolling = state == JackTransportRolling;
		cycle.starting = state == JackTransportStarting;
		cycle.streamFrame = fStreamFrames.load(std::memory_order_relaxed);
		cycle.frame = position.frame;
		cycle.rate = fRate;
		cycle.bbt = (position.valid & JackPositionBBT) != 0;
		if (cycle.bbt) {
			cycle.beatsPerMinute = position.beats_per_minute;
			cycle.bar = position.bar;
			cycle.beat = position.beat;
			cycle.tick = position.tick;
			cycle.ticksPerBeat = position.ticks_per_beat;
			cycle.beatsPerBar = position.beats_per_bar;
		}
		const uint32 sequence = fCycleSequence.load(std::memory_order_relaxed);
		fCycleSequence.store(sequence + 1, std::memory_order_relaxed);
		std::atomic_thread_fence(std::memory_order_release);
		fCycle.Write(cycle);
		fCycleSequence.store(sequence + 2, std::memory_order_release);
		fTransportSeen.store(true);
	}

	// The process thread, while the transport is asked to roll (or to move while stopped):
	// ready once the program is.
	static KLAPO_NONBLOCKING int Sync(jack_transport_state_t state, jack_position_t*, void*)
	{
		return state != JackTransportStarting || sound_transport_is_ready() ? 1 : 0;
	}

	// The process thread, after the process callback, as timebase master: the bars and beats
	// of the next cycle (its first frame in `position`), at the program's tempo. The beat runs
	// on from the last cycle's at the tempo that cycle had; a new position (a locate, the
	// first cycle) counts its beats from frame 0 at today's tempo.
	static KLAPO_NONBLOCKING void Timebase(jack_transport_state_t, jack_nframes_t frames,
		jack_position_t* position, int newPosition, void* arg)
	{
		JackAudioDevice* self = static_cast<Connection*>(arg)->device;
		double bpm;
		int32 beatsPerBar;
		sound_transport_timebase(&bpm, &beatsPerBar);
		const double framesPerMinute = 60.0 * self->fRate;
		if (newPosition != 0 || !self->fTimebaseKnown)
			self->fTimebaseBeat = (double)position->frame * bpm / framesPerMinute;
		else
			self->fTimebaseBeat += (double)frames * self->fTimebaseTempo / framesPerMinute;
		self->fTimebaseKnown = true;
		self->fTimebaseTempo = bpm;
		constexpr double kTicksPerBeat = 1920;
		const double beat = self->fTimebaseBeat;
		const double bar = std::floor(beat / beatsPerBar);
		const double inBar = beat - bar * beatsPerBar;
		int32 beatOfBar = (int32)std::floor(inBar);
		int32 tick = (int32)std::floor((inBar - beatOfBar) * kTicksPerBeat);
		// Rounding at a beat's very end.
		tick = tick < 0 ? 0 : (tick >= (int32)kTicksPerBeat ? (int32)kTicksPerBeat - 1 : tick);
		beatOfBar = beatOfBar < 0 ? 0 : (beatOfBar >= beatsPerBar ? beatsPerBar - 1 : beatOfBar);
		position->valid = JackPositionBBT;
		position->bar = (int32_t)bar + 1;
		position->beat = beatOfBar + 1;
		position->tick = tick;
		position->bar_start_tick = bar * beatsPerBar * kTicksPerBeat;
		position->beats_per_bar = (float)beatsPerBar;
		position->beat_type = 4;
		position->ticks_per_beat = kTicksPerBeat;
		position->beats_per_minute = bpm;
	}

	// The time the current cycle began, on the system clock, and its pace. JACK keeps its own
	// clock (CLOCK_MONOTONIC_RAW) and a filtered estimate of when each cycle starts; the
	// offset between the two clocks is read now, so only the estimate's steadiness remains.
	// A server paced by sleeps (the dummy driver) runs its cycles a little long: the pace is
	// the server's, not the nominal rate's.
	KLAPO_NONBLOCKING bigtime_t CycleStart(Connection* connection, jack_nframes_t cycleFrames)
	{
		bigtime_t now = system_time();
		jack_nframes_t frames;
		jack_time_t start, next;
		float period;
		fUsPerFrame = 1e6 / fRate;
		fSkippedFrames = 0;
		if (CycleTimes(connection->client, &frames, &start, &next, &period) != 0)
			return now;
		if (fCycleFrameKnown)
			fSkippedFrames = jack_missed_frames(fLastFrameTime, frames, cycleFrames);
		if (fSkippedFrames > 0)
			fXruns.fetch_add(1, std::memory_order_relaxed);
		fLastFrameTime = frames;
		fCycleFrameKnown = true;
		if (next > start && cycleFrames > 0)
			fUsPerFrame = (double)(next - start) / cycleFrames;
		// The callback may run a little before the estimated start as well as after it.
		return now + ((bigtime_t)start - (bigtime_t)ServerTime());
	}

	// Callback. Every message of this cycle's MIDI input, queued with its frame and its time
	// on the device's clock (the cycle's start, `start`, plus its offset).
	KLAPO_NONBLOCKING void ReadMidiIn(Connection* connection, jack_nframes_t frames,
		bigtime_t start)
	{
		void* buffer = PortBuffer(connection->midiIn, frames);
		const uint32 count = MidiEventCount(buffer);
		bool queued = false;
		for (uint32 i = 0; i < count; i++) {
			jack_midi_event_t event;
			if (ReadMidiEvent(&event, buffer, i) != 0)
				continue;
			MidiInEvent in;
			in.frame = fLastFrameTime - frames + event.time;
			in.when = start + (bigtime_t)((double)event.time * fUsPerFrame);
			for (size_t b = 0; b < event.size; b++) {
				if (fMidiInParser.Feed(event.buffer[b], &in.message)) {
					midi_in_push(in);
					queued = true;
				}
			}
		}
		// The reader sleeps until then: one wake per cycle that brought something.
		if (queued)
			midi_in_wake();
	}

	KLAPO_NONBLOCKING void Render(Connection* connection, jack_nframes_t frames)
	{
		float* left = static_cast<float*>(PortBuffer(connection->left, frames));
		float* right = static_cast<float*>(PortBuffer(connection->right, frames));
		fLatencyFrames.store((int32)PlaybackLatency(connection->left));
		const bigtime_t start = CycleStart(connection, frames);
		ReadMidiIn(connection, frames, start);
		// Cycles this client missed (an xrun) still passed on the server's frame clock; the
		// mixer renders them into the void, so that what was started before them keeps its
		// frame. More than a buffer's worth (the program was stopped, as Ctrl+Z does) passes
		// unrendered: the stream still moves on by it, so that its time stays the server's.
		fMidiBuffer = nullptr;
		if (fSkippedFrames > 0) {
			fHook(fCookie, fSkippedFrames <= kMaxJackFrames ? fScratch : nullptr,
				fSkippedFrames, start - (bigtime_t)((double)fSkippedFrames * fUsPerFrame));
			CountStreamFrames(fSkippedFrames);
		}
		if (fOptions.followTransport)
			ReadTransport(connection);
		fMidiBuffer = PortBuffer(connection->midi, frames);
		fMidiFrames = frames;
		ClearMidi(fMidiBuffer);
		float* trackPorts[2 * kMostTrackOutputs];
		for (int32 p = 0; p < 2 * fTrackCount; p++)
			trackPorts[p] = static_cast<float*>(PortBuffer(connection->tracks[p], frames));
		fTrackTargets = fTrackCount > 0 ? fTrackChunks : nullptr;
		jack_nframes_t done = 0;
		while (done < frames) {
			int32 count = (int32)(frames - done) < kMaxJackFrames ? (int32)(frames - done)
				: kMaxJackFrames;
			bigtime_t at = start + (bigtime_t)((double)done * fUsPerFrame);
			fMidiBase = done;
			fHook(fCookie, fScratch, count, at);
			CountStreamFrames(count);
			Deinterleave(fScratch, left + done, right + done, count);
			for (int32 t = 0; t < fTrackCount; t++) {
				Deinterleave(fTrackChunks[t], trackPorts[2 * t] + done,
					trackPorts[2 * t + 1] + done, count);
			}
			done += count;
		}
		// A fallback that pulls the hook later must not reach this cycle's buffers.
		fMidiBuffer = nullptr;
		fTrackTargets = nullptr;
	}

	// Callback (the JACK client's or the fallback's, one at a time): frames the mixer was
	// given, the stream's count that a transport cycle is tied to.
	KLAPO_NONBLOCKING void CountStreamFrames(int32 frames)
	{
		fStreamFrames.store(fStreamFrames.load(std::memory_order_relaxed) + frames,
			std::memory_order_relaxed);
	}

	static KLAPO_NONBLOCKING void Deinterleave(const float* from, float* left, float* right,
		int32 count)
	{
		for (int32 i = 0; i < count; i++) {
			left[i] = from[2 * i];
			right[i] = from[2 * i + 1];
		}
	}

	// Until Start (the client is active from Open on), while the fallback pulls and for a
	// client that is not the current one, the outputs are silent.
	KLAPO_NONBLOCKING void Silence(Connection* connection, jack_nframes_t frames)
	{
		float* ports[2 + 2 * kMostTrackOutputs];
		ports[0] = static_cast<float*>(PortBuffer(connection->left, frames));
		ports[1] = static_cast<float*>(PortBuffer(connection->right, frames));
		for (int32 p = 0; p < 2 * fTrackCount; p++)
			ports[2 + p] = static_cast<float*>(PortBuffer(connection->tracks[p], frames));
		for (int32 p = 0; p < 2 + 2 * fTrackCount; p++) {
			for (jack_nframes_t i = 0; i < frames; i++)
				ports[p][i] = 0;
		}
		ClearMidi(PortBuffer(connection->midi, frames));
	}

	static KLAPO_NONBLOCKING int Process(jack_nframes_t frames, void* arg)
	{
		Connection* connection = static_cast<Connection*>(arg);
		JackAudioDevice* self = connection->device;
		// Paired with TakeOver: marked busy before it looks who pulls.
		self->fBusy.store(true);
		if (self->fPuller.load() == kJackPulls && self->fConnection.load() == connection) {
			self->Render(connection, frames);
		} else {
			self->Silence(connection, frames);
		}
		self->fBusy.store(false);
		return 0;
	}

	// The fallback device's thread: the render hook, while the fallback pulls it.
	static KLAPO_NONBLOCKING void FallbackRender(void* cookie, float* out, int32 frames,
		bigtime_t now)
	{
		JackAudioDevice* self = static_cast<JackAudioDevice*>(cookie);
		self->fFallbackBusy.store(true);
		if (self->fPuller.load() == kFallbackPulls) {
			self->fHook(self->fCookie, out, frames, now);
			self->CountStreamFrames(frames);
		} else if (out != nullptr)
			memset(out, 0, sizeof(float) * 2 * (size_t)frames);
		self->fFallbackBusy.store(false);
	}

	static int BufferSizeChanged(jack_nframes_t frames, void* arg)
	{
		static_cast<Connection*>(arg)->device->fBufferFrames.store((int32)frames);
		return 0;
	}

	// A JACK thread: no JACK calls here. The fallback device takes over the render hook once
	// no process callback is running any more (and the mixer has started: a server gone
	// while the device opened leaves that to Start).
	static void ServerGone(jack_status_t, const char*, void* arg)
	{
		Connection* connection = static_cast<Connection*>(arg);
		JackAudioDevice* self = connection->device;
		connection->lost.store(true);
		std::lock_guard<std::mutex> hold(self->fSwitchLock);
		if (self->fConnection.load() != connection || self->fLost.load())
			return;
		self->fLost.store(true);
		if (self->fStarted)
			self->FallBack();
	}

	static void AtExit()
	{
		JackAudioDevice* self = sOpenDevice.exchange(nullptr);
		if (self == nullptr)
			return;
		{
			std::lock_guard<std::mutex> hold(self->fSwitchLock);
			self->fQuitting = true;
		}
		Connection* connection = self->fConnection.load();
		if (!self->fLost.load())
			CloseConnection(connection);
		printf("jack: %d xruns\n", (int)self->Xruns());
		fflush(stdout);
	}

	AudioDeviceOptions fOptions;
	AudioDeviceFactory fMakeFallback;
	AudioRenderHook fHook = nullptr;
	void* fCookie = nullptr;
	int32 fTrackCount = 0;
	int32 fRate = 44100;
	std::atomic<int32> fBufferFrames{512};
	std::atomic<int32> fLatencyFrames{0};
	// The client in use (the last one made, once the server went away).
	std::atomic<Connection*> fConnection{nullptr};
	float* fScratch = nullptr;
	// One interleaved chunk per track output, made at Open.
	float* fTrackScratch = nullptr;
	float* fTrackChunks[kMostTrackOutputs] = {};
	// Callback only.
	float* const* fTrackTargets = nullptr;
	double fUsPerFrame = 1e6 / 44100;
	jack_nframes_t fLastFrameTime = 0;
	bool fCycleFrameKnown = false;
	int32 fSkippedFrames = 0;
	void* fMidiBuffer = nullptr;
	jack_nframes_t fMidiBase = 0;
	jack_nframes_t fMidiFrames = 0;
	MidiParser fMidiInParser;
	std::atomic<int32> fXruns{0};
	std::atomic<bool> fTransportSeen{false};
	// The transport of the last cycle, field by field (TransportCycle), behind a sequence
	// count that is odd while the callback writes.
	std::atomic<uint32> fCycleSequence{0};
	TransportCycle fCycle;
	std::atomic<int64> fStreamFrames{0};
	// The timebase callback's own: the beat of the cycle it last gave, at that tempo.
	bool fTimebaseKnown = false;
	double fTimebaseBeat = 0;
	double fTimebaseTempo = 120;
	std::atomic<Puller> fPuller{kNobodyPulls};
	std::atomic<bool> fBusy{false};
	std::atomic<bool> fFallbackBusy{false};
	std::atomic<bool> fLost{false};
	std::atomic<AudioDevice*> fFallback{nullptr};
	std::atomic<bool> fQuitting{false};
	// Who pulls changes under it: Start, a server gone, a server back, the quit.
	std::mutex fSwitchLock;
	bool fStarted = false;
	bool fAbandoned = false;
	bool fReconnecting = false;
};

std::atomic<JackAudioDevice*> JackAudioDevice::sOpenDevice{nullptr};

}  // namespace

AudioDevice* create_jack_audio_device(const AudioDeviceOptions& options,
	AudioDeviceFactory fallback)
{
	return new JackAudioDevice(options, fallback);
}

int32 jack_audio_xruns()
{
	JackAudioDevice* device = JackAudioDevice::sOpenDevice.load();
	return device != nullptr ? device->Xruns() : 0;
}

bool jack_audio_server_gone()
{
	JackAudioDevice* device = JackAudioDevice::sOpenDevice.load();
	return device != nullptr && device->Lost();
}
