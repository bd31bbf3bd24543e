#include "LinkSession.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <mutex>

#include <ableton/Link.hpp>

#include <OS.h>

// Defined here so that the header needs none of Link's own headers.
struct LinkSession::State {
	explicit State(double tempo) : link(tempo) {}

	// Link's clock is CLOCK_MONOTONIC_RAW, system_time() CLOCK_MONOTONIC: the offset between
	// them is read afresh for each conversion.
	std::chrono::microseconds ToLink(bigtime_t when) const
	{
		// Carries over the distance from now: a time 500 us ahead on one clock becomes 500 us
		// ahead on the other.
		return std::chrono::microseconds(when - system_time()) + link.clock().micros();
	}
	bigtime_t FromLink(std::chrono::microseconds when) const
	{
		return (bigtime_t)(when - link.clock().micros()).count() + system_time();
	}

	ableton::Link link;
	std::atomic<LinkChangeHook> hook{nullptr};
	std::atomic<void*> cookie{nullptr};

	void Changed()
	{
		// The hook is read before the cookie, the reverse of the order in SetChangeHook, so a hook
		// that is seen here already has its cookie in place.
		LinkChangeHook call = hook.load();
		if (call != nullptr)
			call(cookie.load());
	}
};

namespace {

// The one session once made; Link's threads may call back until the process ends, so it is
// never destroyed.
std::atomic<LinkSession*> sSession{nullptr};

// How long leaving at quit waits for Link to let its peers go.
constexpr bigtime_t kLeaveLimit = 250000;

}  // namespace

LinkSession* LinkSession::Get(double tempo)
{
	static std::once_flag sOnce;
	std::call_once(sOnce, [tempo] {
		sSession.store(new LinkSession(tempo));
		// Also a program that ends without asking to quit says goodbye to its peers.
		std::atexit([] { LeaveAtQuit(); });
	});
	return sSession.load();
}

void LinkSession::LeaveAtQuit()
{
	LinkSession* session = sSession.load();
	if (session == nullptr || !session->IsEnabled())
		return;
	// Disabling closes Link's gateways on its own thread, and each says goodbye as it closes;
	// the peers are gone from the count once that has run.
	session->Enable(false);
	const bigtime_t limit = system_time() + kLeaveLimit;
	while (session->Peers() > 0 && system_time() < limit)
		snooze(1000);
}

LinkSession::LinkSession(double tempo)
	:
	fState(new State(std::clamp(tempo, kMinTempo, kMaxTempo)))
{
	// The callbacks capture the state itself, so they do not depend on the LinkSession object.
	State* state = fState;
	state->link.setNumPeersCallback([state](std::size_t) { state->Changed(); });
	state->link.setTempoCallback([state](double) { state->Changed(); });
	state->link.setStartStopCallback([state](bool) { state->Changed(); });
}

LinkSession::~LinkSession()
{
	delete fState;
}

void LinkSession::Enable(bool enable)
{
	fState->link.enable(enable);
}

bool LinkSession::IsEnabled() const
{
	return fState->link.isEnabled();
}

void LinkSession::EnableStartStopSync(bool enable)
{
	fState->link.enableStartStopSync(enable);
}

void LinkSession::SetChangeHook(LinkChangeHook hook, void* cookie)
{
	// The cookie goes first: once the hook is visible, a callback on Link's thread may use both at
	// once.
	fState->cookie.store(cookie);
	fState->hook.store(hook);
}

int32 LinkSession::Peers() const
{
	return (int32)fState->link.numPeers();
}

double LinkSession::Tempo() const
{
	return fState->link.captureAppSessionState().tempo();
}

double LinkSession::ProposeTempo(double bpm)
{
	double tempo = std::clamp(bpm, kMinTempo, kMaxTempo);
	ableton::Link::SessionState session = fState->link.captureAppSessionState();
	// The new tempo applies from the present moment on Link's clock.
	session.setTempo(tempo, fState->link.clock().micros());
	fState->link.commitAppSessionState(session);
	return tempo;
}

double LinkSession::BeatAt(bigtime_t when, double quantum) const
{
	return fState->link.captureAppSessionState().beatAtTime(fState->ToLink(when), quantum);
}

bigtime_t LinkSession::TimeAtBeat(double beat, double quantum) const
{
	return fState->FromLink(
		fState->link.captureAppSessionState().timeAtBeat(beat, quantum));
}

double LinkSession::StartBeat(bigtime_t earliest, double quantum, bigtime_t late) const
{
	// A start another peer put on a bar comes back from its microseconds a hair either side
	// of the bar; the slack keeps it there instead of a bar later.
	constexpr std::chrono::microseconds kSlack(100);
	ableton::Link::SessionState session = fState->link.captureAppSessionState();
	std::chrono::microseconds when = fState->ToLink(earliest);
	if (fState->link.isStartStopSyncEnabled() && session.isPlaying()) {
		// A start in progress whose bar has just gone by is joined on that bar.
		const std::chrono::microseconds started = session.timeForIsPlaying();
		const double bar = std::floor(session.beatAtTime(when, quantum) / quantum) * quantum;
		const std::chrono::microseconds barTime = session.timeAtBeat(bar, quantum);
		if (barTime >= started - kSlack && barTime >= when - std::chrono::microseconds(late))
			return bar;
		when = std::max(when, started);
	}
	return std::ceil(session.beatAtTime(when - kSlack, quantum) / quantum) * quantum;
}

bool LinkSession::IsPlaying() const
{
	return fState->link.captureAppSessionState().isPlaying();
}

void LinkSession::SetPlaying(bool playing, bigtime_t when)
{
	ableton::Link::SessionState session = fState->link.captureAppSessionState();
	session.setIsPlaying(playing, fState->ToLink(when));
	fState->link.commitAppSessionState(session);
}
