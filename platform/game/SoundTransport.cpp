#include "SoundTransport.h"

#include <atomic>

// The program's one live transport follower sets these; the JACK device reads them in its
// callbacks.
namespace {

std::atomic<bool> sReady{false};
std::atomic<double> sTimebaseTempo{120};
std::atomic<int32> sTimebaseBar{4};

}  // namespace

void sound_transport_ready(bool ready)
{
	sReady.store(ready);
}

void sound_transport_set_timebase(double beatsPerMinute, int32 beatsPerBar)
{
	if (beatsPerMinute > 0)
		sTimebaseTempo.store(beatsPerMinute);
	if (beatsPerBar > 0)
		sTimebaseBar.store(beatsPerBar);
}

KLAPO_NONBLOCKING bool sound_transport_is_ready()
{
	return sReady.load();
}

KLAPO_NONBLOCKING void sound_transport_timebase(double* beatsPerMinute, int32* beatsPerBar)
{
	*beatsPerMinute = sTimebaseTempo.load();
	*beatsPerBar = sTimebaseBar.load();
}
