// Following the JACK transport (--jack-transport): play while it rolls, stop when it stops,
// and take the tempo its master gives, as a Link peer's tempo is taken.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include <LinkSession.h>
#include <Message.h>
#include <MessageRunner.h>
#include <GameMixer.h>
#include <SoundTransport.h>

#include "Klapo.h"
#include "KlapoMessages.h"
#include "KlapoPlayer.h"

namespace {

// How often the transport is looked at: a start or stop is heard within this (plus the play
// command's own way to the player).
constexpr bigtime_t kTransportPollInterval = 20000;

}  // namespace

void Klapo::StartFollowingTransport()
{
	if (transportRunner != nullptr)
		return;
	BMessage tick(MSG_TRANSPORT_TICK);
	transportRunner = new BMessageRunner(BMessenger(this), &tick, kTransportPollInterval, -1);
}

void Klapo::FollowTransport()
{
	SoundTransport transport;
	if (player == nullptr || !syncOptions.jackTransport || !player->mixer.Transport(&transport))
		return;
	// Only a change moves the player: the play button still plays and stops on its own.
	const int8 rolling = transport.rolling ? 1 : 0;
	if (rolling != transportRolling) {
		transportRolling = rolling;
		printf("jack transport: %s\n", transport.rolling ? "rolling" : "stopped");
		fflush(stdout);
		FollowPlaying(transport.rolling);
	}
	// The master's figure comes from another program: only a finite one is a tempo, and it
	// is held to the range Link allows.
	const double bpm = transport.beatsPerMinute;
	if (!std::isfinite(bpm) || bpm <= 0)
		return;
	const double tempo = std::clamp(bpm, LinkSession::kMinTempo, LinkSession::kMaxTempo);
	if (tempo != transportTempo) {
		transportTempo = tempo;
		ApplyTempo(tempo);
		printf("jack transport: tempo %.3f BPM\n", tempo);
		fflush(stdout);
	}
}
