// The program's place in a network session of shared tempo and beats (Ableton Link). Off until
// enabled; then peers on the local network find each other and share one tempo and one beat
// timeline. Times here are system_time() microseconds.
#pragma once

#include <SupportDefs.h>

// Any thread (Link's own thread calls it): something a peer can change changed: the number of
// peers, the tempo, or the playing state.
typedef void (*LinkChangeHook)(void* cookie);

class LinkSession {
public:
	static constexpr double kMinTempo = 20;
	static constexpr double kMaxTempo = 999;

	// Any thread. The one session, made (disabled) on first use with `tempo` BPM.
	static LinkSession* Get(double tempo = 120);
	// Any thread, at quit. Leaves the session, if one was made and is on, and waits (a quarter
	// of a second at most) until the peers are let go, so that they see the leave at once
	// rather than after Link's five-second timeout. Runs at exit too.
	static void LeaveAtQuit();

	// Any thread.
	void Enable(bool enable);
	bool IsEnabled() const;
	// Any thread. Start and stop follow the session (off by default).
	void EnableStartStopSync(bool enable);
	// Any thread. Called whenever a peer count, the tempo or the playing state changes; set once,
	// before enabling.
	void SetChangeHook(LinkChangeHook hook, void* cookie);

	// Any thread.
	int32 Peers() const;
	double Tempo() const;
	// Any thread. Proposes a tempo to the session, clamped to kMinTempo..kMaxTempo; the tempo
	// it became.
	double ProposeTempo(double bpm);
	// Any thread. The session's beat at `when`, on a grid aligned to `quantum` beats, and the
	// time of a beat.
	double BeatAt(bigtime_t when, double quantum) const;
	bigtime_t TimeAtBeat(double beat, double quantum) const;
	// Any thread. The first beat on a bar of `quantum` beats at or after `earliest` (or within
	// 0.1 ms before it); with start and stop synced while the session plays, not before the
	// moment it started either, and a bar since that start that fell at most `late` before
	// `earliest` is that bar (a start in progress joined rather than a bar late).
	double StartBeat(bigtime_t earliest, double quantum, bigtime_t late = 0) const;
	// Any thread. The session's playing state, and a change of it at `when`.
	bool IsPlaying() const;
	void SetPlaying(bool playing, bigtime_t when);

	~LinkSession();

private:
	explicit LinkSession(double tempo);
	struct State;
	State* fState;
};
