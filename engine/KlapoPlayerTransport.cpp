// The micro-pulse thread on the sound device's transport (--jack-transport).
//
// Pulses are placed on the latest cycle the device saw, sent up to a pulse lead before the
// transport reaches their frame and stamped one pulse lead after it: so a pulse's sound leaves
// a fixed time after the frame the transport was on it (the lead plus the mixer's latency),
// the first after a roll included, which can only be known once the transport rolls. A start waits for the program (the device
// is a slow-sync client): the thread says it is ready once it looks at the transport.
#include "KlapoPlayer.h"

#include <cmath>
#include <mutex>

#include <GameMixer.h>
#include <SoundClock.h>
#include <SoundDrop.h>
#include <SoundTransport.h>

#include "PulseGrid.h"
#include "PulsePeriod.h"
#include "Song.h"
#include "TransportPulses.h"

namespace {

// How often the thread looks at the transport while it waits for a roll or a pulse, and how
// long before its frame a pulse goes out (the first after a roll or a locate can only go once
// the transport is there: it has the pulse lead alone).
constexpr bigtime_t kTransportLook = 2000;
constexpr bigtime_t kSendAhead = kPulseLead;

bigtime_t stamp_of_frame(int64 frame, int32 rate)
{
	return std::llround((double)frame * 1e6 / rate);
}

}  // namespace

void KlapoPlayer::FollowTransport(bool on, int32 beatsPerBar, bool takeTempo)
{
	if (beatsPerBar >= 1)
		fTransportBeatsPerBar = beatsPerBar;
	fTransportTempo = takeTempo;
	fFollowTransport = on;
	PublishTempo();
}

bool KlapoPlayer::FollowTransportCycle(TransportPulses& pulses, const SoundTransport& cycle,
	thread_id soundThread, bigtime_t* lastDue)
{
	sound_transport_ready(true);
	const int32 rate = cycle.rate > 0 ? cycle.rate : 44100;
	const double ownFrames = (double)pulse_wait(GetMPulseSpeed()) * rate / 1e6;
	SoundTransport heard = cycle;
	if (!fTransportTempo)
		heard.beatsPerMinute = 0;
	const bool wasRolling = pulses.Rolling();
	const bool placed = pulses.Follow(heard, PulsesPerBeat(), ownFrames, fTransportBeatsPerBar);
	// Pulses go out ahead of their frame: those for after a stop never sound.
	if (wasRolling && !pulses.Rolling() && *lastDue != kSoundNow)
		sound_drop_from(mixer, stamp_of_frame(cycle.streamFrame, rate) + kPulseLead);
	if (placed) {
		// Rolled or moved: what went out for after this cycle never sounds (a locate), and
		// every playhead starts from its loop's left point on the transport's bar, as far on
		// as the pulses since the bar's start take it.
		if (*lastDue != kSoundNow) {
			sound_drop_from(mixer, stamp_of_frame(cycle.streamFrame, rate) + kPulseLead);
			fMidi.Locate();
		}
		const int64 into = pulses.PulsesIntoBar();
		std::lock_guard<std::mutex> lock(fPulseLock);
		for (Track& track : song.tracks) {
			track.position = playhead_after_pulses(track.loop.Get(), track.speed, song.wholeSteps,
				into);
			track.lastStep = -1;
		}
	}
	if (!pulses.Rolling()) {
		wait_for_data(kTransportLook);
		return true;
	}
	// The master's tempo is the period, which spaces the MIDI clock within a pulse.
	if (cycle.bbt && fTransportTempo) {
		const int64 period = std::llround(pulses.FramesPerPulse() * 1e6 / rate);
		if (period != GetMPulseSpeed())
			SetMPulseSpeed(period);
	}
	const int64 frame = pulses.NextStreamFrame();
	const bigtime_t ahead = stamp_of_frame(frame, rate) - kSendAhead - mixer.StreamTime();
	if (ahead > 0) {
		wait_for_data(ahead < kTransportLook ? ahead : kTransportLook);
		return true;
	}
	PulseMessage pulse;
	pulse.due[0] = stamp_of_frame(frame, rate) + kPulseLead;
	pulse.sharedBar = pulses.NextStartsBar() ? 1 : 0;
	if (send_data(soundThread, kPulseCode, &pulse, sizeof(pulse)) == B_BAD_THREAD_ID)
		return false;
	pulses.Advance();
	*lastDue = pulse.due[0];
	return true;
}
