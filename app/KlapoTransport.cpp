// The JACK transport (--jack-transport): Klapo plays while it rolls and stops when it stops,
// its play and stop roll and stop it, and it takes the tempo the transport's master gives, as
// a Link peer's tempo is taken. Where the pulses fall (the transport's frames, its bars, a
// locate) the player reads from the device's cycles itself; this is the play button's side.
// With --jack-timebase the device is the timebase master, at the period's tempo in bars of
// the quantum.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include <GameMixer.h>
#include <LinkSession.h>
#include <Message.h>
#include <MessageRunner.h>
#include <GameMixer.h>
#include <SoundTransport.h>

#include "Klapo.h"
#include "KlapoMessages.h"
#include "KlapoPlayer.h"

namespace {

// How often the application looks at the transport for the play button and the slider. A
// start waits for the player (the device is a slow-sync client), so the first pulse still
// falls on the frame the transport rolls on; only that start comes this much later.
constexpr bigtime_t kTransportPollInterval = 20000;

}  // namespace

void Klapo::StartFollowingTransport()
{
	if (transportRunner != nullptr || player == nullptr)
		return;
	// As the timebase master the tempo is Klapo's own: the transport only gives it back.
	player->FollowTransport(true, LinkQuantum(), !syncOptions.jackTimebase);
	sound_transport_set_timebase(0, LinkQuantum());
	BMessage tick(MSG_TRANSPORT_TICK);
	transportRunner = new BMessageRunner(BMessenger(this), &tick, kTransportPollInterval, -1);
}

void Klapo::FollowTransport()
{
	SoundTransport transport;
	if (player == nullptr || !syncOptions.jackTransport || !player->mixer.Transport(&transport))
		return;
	// Only a change moves the player. Asked to roll counts as rolling: the start waits for it.
	const bool moving = transport.rolling || transport.starting;
	const int8 rolling = moving ? 1 : 0;
	if (rolling != transportRolling) {
		transportRolling = rolling;
		printf("jack transport: %s\n", moving ? "rolling" : "stopped");
		fflush(stdout);
		// Following is not leading: by now the transport may have changed again (stopped
		// and rolled for a locate), and leading would undo that.
		followingTransport = true;
		FollowPlaying(moving);
		followingTransport = false;
	}
	// The master's figure comes from another program: only a finite one is a tempo, and it
	// is held to the range Link allows.
	const double bpm = transport.beatsPerMinute;
	if (syncOptions.jackTimebase || !std::isfinite(bpm) || bpm <= 0)
		return;
	const double tempo = std::clamp(bpm, LinkSession::kMinTempo, LinkSession::kMaxTempo);
	if (tempo != transportTempo) {
		transportTempo = tempo;
		ApplyTempo(tempo);
		printf("jack transport: tempo %.3f BPM\n", tempo);
		fflush(stdout);
	}
}

void Klapo::LeadTransport(bool playing, bool fromTop)
{
	SoundTransport transport;
	if (player == nullptr || !syncOptions.jackTransport || followingTransport
		|| !player->mixer.Transport(&transport))
		return;
	GameMixer& mixer = player->mixer;
	if (fromTop)
		mixer.RequestTransport(TransportRequest::kLocate, 0);
	// Following the transport changes nothing in it: it already does what is asked.
	if ((transport.rolling || transport.starting) == playing)
		return;
	mixer.RequestTransport(playing ? TransportRequest::kRoll : TransportRequest::kStop, 0);
}
