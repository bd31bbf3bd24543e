// The Link session in the application: joining and leaving (--link, the key k), the peers in
// the main window's title, and the tempo shared both ways with the micropulse period.
#include <atomic>
#include <cmath>
#include <cstdio>

#include <LinkSession.h>
#include <Message.h>
#include <MessageRunner.h>
#include <Messenger.h>
#include <OS.h>

#include "BeatTimeline.h"
#include "Klapo.h"
#include "KlapoMessages.h"
#include "KlapoPlayer.h"
#include "KlapoWindow.h"
#include "PulseGrid.h"
#include "PulsePeriod.h"
#include "QEXSlider.h"
#include "SettledCount.h"
#include <GameMixer.h>
#include <SoundClock.h>
#include <SoundTransport.h>

namespace {

// Link's threads report changes through this; it stays valid (and harmless) after the
// application is gone.
BMessenger* sLinkTarget = nullptr;

void link_changed(void*)
{
	if (sLinkTarget != nullptr)
		sLinkTarget->SendMessage(MSG_LINK_CHANGED);
}

// A peer count is shown once it has held this long: a network that finds and loses a peer
// many times a second (two interfaces on one host) shows one change, not every flap.
constexpr bigtime_t kPeersSettle = 1000000;
SettledCount sPeers(kPeersSettle);
// The peer count Link gave last, unsettled.
int32 sPeersHeard = 0;
// Wakes the application when a pending peer count has held long enough to be shown.
BMessageRunner* sPeersRecheck = nullptr;
// A start this program leads is put on a bar this much later than it could make itself, so
// that peers hearing of it a little later still make the same bar.
constexpr bigtime_t kLeadStartSlack = 50000;

// The pulses' timeline while Link is on: the session's beats on bars of `quantum` beats
// (the session's or --link-quantum), where playback starts and two programs' bars begin
// together.
class LinkTimeline : public BeatTimeline {
public:
	double BeatAt(bigtime_t when) override { return LinkSession::Get()->BeatAt(when, quantum); }
	bigtime_t TimeAtBeat(double beat) override
	{
		return LinkSession::Get()->TimeAtBeat(beat, quantum);
	}
	double StartBeat(bigtime_t earliest, bigtime_t late) override
	{
		return LinkSession::Get()->StartBeat(earliest, quantum, late);
	}
	double Quantum() override { return quantum; }

	// Set by the application thread when a session brings its own, read by the pulses.
	std::atomic<double> quantum{4};
};

// Never destroyed, like the session: a pulse thread may use it until the process ends.
LinkTimeline* sLinkTimeline = new LinkTimeline();

double tempo_of_period(bigtime_t period, int32 pulsesPerBeat)
{
	if (period <= 0)
		return LinkSession::kMaxTempo;
	return 60000000.0 / ((double)period * pulsesPerBeat);
}

bigtime_t period_of_tempo(double tempo, int32 pulsesPerBeat)
{
	return (bigtime_t)std::llround(60000000.0 / (tempo * pulsesPerBeat));
}

}  // namespace

LinkSession* Klapo::Link()
{
	if (sLinkTarget == nullptr) {
		sLinkTarget = new BMessenger(this);
		sLinkTimeline->quantum = LinkQuantum();
		LinkSession* link = LinkSession::Get(
			tempo_of_period(player->GetMPulseSpeed(), player->PulsesPerBeat()));
		link->SetChangeHook(&link_changed, nullptr);
		link->EnableStartStopSync(syncOptions.linkStartStop);
	}
	return LinkSession::Get();
}

int32 Klapo::LinkQuantum() const
{
	return syncOptions.linkQuantumGiven ? syncOptions.linkQuantum : sessionLinkQuantum;
}

void Klapo::SetSessionLinkQuantum(int32 quantum)
{
	sessionLinkQuantum = quantum;
	sLinkTimeline->quantum = LinkQuantum();
	// The JACK transport's bars are the same quantum's.
	if (transportRunner != nullptr && player != nullptr) {
		player->FollowTransport(true, LinkQuantum(), !syncOptions.jackTimebase);
		sound_transport_set_timebase(0, LinkQuantum());
	}
}

void Klapo::SetLinkEnabled(bool enable)
{
	if (player == nullptr)
		return;
	LinkSession* link = Link();
	if (enable && !link->IsEnabled()) {
		// The period may have moved while Link was off; a session found later decides.
		const double tempo = tempo_of_period(player->GetMPulseSpeed(), player->PulsesPerBeat());
		if (std::fabs(tempo - link->Tempo()) > 1e-6)
			link->ProposeTempo(tempo);
		linkTempo = link->Tempo();
	}
	link->Enable(enable);
	player->SetBeatTimeline(enable ? sLinkTimeline : nullptr);
	LinkChanged();
}

void Klapo::ShowLinkPeers()
{
	linkPeers = sPeers.Shown();
	char suffix[64] = "";
	if (linkPeers < 0)
		printf("link: off\n");
	else {
		const char* peers = linkPeers == 1 ? "peer" : "peers";
		printf("link: %d %s\n", (int)linkPeers, peers);
		snprintf(suffix, sizeof(suffix), " [link: %d %s]", (int)linkPeers, peers);
	}
	fflush(stdout);
	if (mainWindow != nullptr && LockMainWindow()) {
		mainWindow->SetTitleSuffix(suffix);
		mainWindow->Unlock();
	}
}

void Klapo::LinkChanged()
{
	if (player == nullptr || sLinkTarget == nullptr)
		return;
	LinkSession* link = LinkSession::Get();
	const bool enabled = link->IsEnabled();
	// Joining and leaving show at once; a new peer count once it has held a while.
	delete sPeersRecheck;
	sPeersRecheck = nullptr;
	if (!enabled || sPeers.Shown() < 0) {
		const int32 now = enabled ? link->Peers() : -1;
		if (now != sPeers.Shown()) {
			sPeers.Show(now);
			ShowLinkPeers();
		}
	} else {
		bigtime_t recheck = 0;
		if (sPeers.Update(link->Peers(), system_time(), &recheck))
			ShowLinkPeers();
		else if (recheck > 0)
			sPeersRecheck = new BMessageRunner(*sLinkTarget, BMessage(MSG_LINK_CHANGED),
				recheck, 1);
	}
	// The first peer found brings its session's bar: playing on, the playheads line up on it.
	const int32 peers = enabled ? link->Peers() : 0;
	if (peers > 0 && sPeersHeard == 0 && player->IsPlaying())
		player->LineUpOnNextBar();
	sPeersHeard = peers;
	if (!enabled)
		return;
	// A tempo from a peer sets the period, and the slider shows it.
	const double tempo = link->Tempo();
	if (std::fabs(tempo - linkTempo) > 1e-9) {
		linkTempo = tempo;
		ApplyTempo(tempo);
		printf("link: tempo %.3f BPM\n", tempo);
		fflush(stdout);
	}
	const bool playing = link->IsPlaying();
	if (syncOptions.linkStartStop && FollowPlaying(playing)) {
		printf(playing ? "link: playing\n" : "link: stopped\n");
		fflush(stdout);
	}
}

void Klapo::ApplyTempo(double tempo)
{
	const bigtime_t period = period_of_tempo(tempo, player->PulsesPerBeat());
	player->SetMPulseSpeed(period);
	if (mainWindow != nullptr && LockMainWindow()) {
		mainWindow->ShowPulsePeriod(period);
		mainWindow->Unlock();
	}
}

bool Klapo::ProposeLinkTempo(BMessage* message)
{
	if (sLinkTarget == nullptr || !LinkSession::Get()->IsEnabled() || mainWindow == nullptr)
		return false;
	int64 period;
	if (message->FindInt64("period", &period) != B_OK)
		return true;
	// The session's tempo decides the period: a slider beyond 20 or 999 BPM stays there.
	linkTempo = LinkSession::Get()->ProposeTempo(tempo_of_period(period,
		player->PulsesPerBeat()));
	player->SetMPulseSpeed(period_of_tempo(linkTempo, player->PulsesPerBeat()));
	return true;
}

void Klapo::LinkPlayingChanged(bool playing)
{
	if (sLinkTarget == nullptr || !syncOptions.linkStartStop || !LinkSession::Get()->IsEnabled())
		return;
	// Following the session changes nothing in it; leading a start puts it on the bar the
	// pulses will start on.
	LinkSession* link = LinkSession::Get();
	if (link->IsPlaying() == playing)
		return;
	if (!playing) {
		link->SetPlaying(false, system_time());
		return;
	}
	const bigtime_t earliest = system_time() + kPulseLead + GameMixer::Default()->OutputLatency()
		+ kLeadStartSlack;
	link->SetPlaying(true, sLinkTimeline->TimeAtBeat(sLinkTimeline->StartBeat(earliest, 0)));
}
