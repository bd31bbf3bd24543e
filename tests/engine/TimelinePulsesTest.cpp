// Pulses on a shared beat timeline: which pulse goes out first and when each one's sound
// leaves, through starts, tempo changes, jumps of the timeline, a join and a clock that fell
// behind.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "TimelinePulses.h"

namespace {

// A timeline at one tempo from an origin, on bars of four beats; a tempo change keeps the
// beat at the moment of the change, as a shared session does.
class FakeTimeline : public BeatTimeline {
public:
	double BeatAt(bigtime_t when) override
	{
		return fBeat + (double)(when - fTime) / fUsPerBeat;
	}
	bigtime_t TimeAtBeat(double beat) override
	{
		return fTime + (bigtime_t)std::llround((beat - fBeat) * fUsPerBeat);
	}
	double StartBeat(bigtime_t earliest, bigtime_t) override
	{
		return std::ceil(BeatAt(earliest) / 4) * 4;
	}
	// The beats move by `beats` at `at` (a session healed or joined), the tempo kept.
	void Jump(double beats, bigtime_t at)
	{
		fBeat = BeatAt(at) + beats;
		fTime = at;
	}
	void SetTempo(double bpm, bigtime_t at)
	{
		fBeat = BeatAt(at);
		fTime = at;
		fUsPerBeat = 60e6 / bpm;
	}

private:
	double fBeat = 0;
	bigtime_t fTime = 0;
	double fUsPerBeat = 500000;  // 120 BPM
};

constexpr bigtime_t kLead = 10000;
constexpr bigtime_t kLatency = 14000;

TEST(TimelinePulsesTest, PulsesFallOnTheirBeats)
{
	struct Step {
		bigtime_t now;     // when the pulse is asked for
		double tempo;      // a tempo change at `now` first (0: none)
		bigtime_t leaves;  // when its sound leaves
		double jump = 0;   // the timeline's beats move by this many at `now` first
	};
	struct Case {
		const char* what;
		bool onStartBeat;
		int32 pulsesPerBeat;
		std::vector<Step> steps;
		bigtime_t joinedAfter = -1;  // joined a running clock whose last pulse left then
	} cases[] = {
		{"a start mid-bar waits for the next bar (beat 4 at 2 s), then a pulse a sixteenth",
			true, 4, {{700000, 0, 2000000}, {1990000, 0, 2125000}, {2100000, 0, 2250000}}},
		{"a start too near the bar to make it takes the bar after", true, 4,
			{{1980000, 0, 4000000}}},
		{"joined while playing: the next pulse the clock can make, no wait for a bar", false, 4,
			{{700000, 0, 750000}, {740000, 0, 875000}}},
		{"eight to the beat", true, 8, {{100000, 0, 2000000}, {2000000, 0, 2062500}}},
		{"a tempo change keeps the beat where it was and spaces the pulses anew", true, 4,
			{{1900000, 0, 2000000}, {2010000, 240, 2067500}, {2060000, 0, 2130000}}},
		{"a pulse behind its time but within a period still goes out, late", true, 4,
			{{1900000, 0, 2000000}, {2200000, 0, 2125000}, {2210000, 0, 2250000}}},
		{"a whole period behind: on with the first pulse it can still make", true, 4,
			{{1900000, 0, 2000000}, {2400000, 0, 2500000}, {2490000, 0, 2625000}}},
		{"a heal moves the beats back a bar and a half: on at the next pulse, no wait for the "
			"old count", true, 4,
			{{1900000, 0, 2000000}, {2000000, 0, 2125000}, {2150000, 0, 2250000, -1.5},
				{2240000, 0, 2375000}}},
		{"the beats move 0.8 of a pulse earlier: the pulse 25 ms after the last is not "
			"sounded, the one after it is", true, 4,
			{{1900000, 0, 2000000}, {2000000, 0, 2125000}, {2140000, 0, 2275000, 0.2},
				{2270000, 0, 2400000}}},
		{"the beats move 0.8 of a pulse later: the pulse 100 ms after the last, no gap of "
			"1.8 pulses", true, 4,
			{{1900000, 0, 2000000}, {2000000, 0, 2125000}, {2140000, 0, 2225000, -0.2},
				{2220000, 0, 2350000}}},
		{"joined a running clock 20 ms before a pulse of the timeline: that one is too near, "
			"the one after it", false, 4, {{1990000, 0, 2125000}}, 1980000},
		{"joined a running clock 100 ms before a pulse of the timeline: that one, however "
			"little lead is left", false, 4, {{1990000, 0, 2000000}}, 1900000},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.what);
		FakeTimeline timeline;
		TimelinePulses pulses;
		pulses.Restart(c.onStartBeat);
		if (c.joinedAfter >= 0)
			pulses.Join(c.joinedAfter);
		for (const Step& step : c.steps) {
			if (step.tempo != 0)
				timeline.SetTempo(step.tempo, step.now);
			if (step.jump != 0)
				timeline.Jump(step.jump, step.now);
			const bigtime_t period = 500000 / c.pulsesPerBeat;
			const bigtime_t leaves = pulses.Next(timeline, c.pulsesPerBeat, step.now, kLead,
				kLatency, period);
			EXPECT_EQ(leaves, step.leaves) << "at " << step.now;
			pulses.Advance(leaves);
		}
	}
}

// A clock joined while playing (or asked to line up) lines the playheads up on the first pulse
// of the next bar; a jump that skips that pulse lines them up on the first pulse of a later
// bar, the pulses since that bar ahead. Bars of 16 pulses (four beats of four), 125 ms a pulse.
TEST(TimelinePulsesTest, AJoinWhilePlayingLinesUpOnTheNextBar)
{
	struct Case {
		const char* what;
		bigtime_t joinedAfter;  // the running clock's last pulse left then
		double jump;            // the beats move by this many at the jump
		bigtime_t jumpAt;
		int64 linedUpPulse;     // the pulse (of the timeline) that lines up
		int64 since;            // ... and its pulses since the bar
	} cases[] = {
		{"joined mid-bar: on the next bar's pulse", 700000, 0, 0, 16, 0},
		{"joined just before a bar: that bar", 1880000, 0, 0, 16, 0},
		{"a jump forward over the bar's pulse: the first pulse after it, one pulse on", 700000,
			0.5, 1700000, 17, 1},
		{"a jump back into the bar before: still the next bar after the join", 1300000, -1,
			1400000, 16, 0},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.what);
		FakeTimeline timeline;
		TimelinePulses pulses;
		pulses.Join(c.joinedAfter);
		int64 linedUp = -1;
		int64 since = -1;
		bigtime_t now = c.joinedAfter;
		for (int32 i = 0; i < 40 && linedUp < 0; i++) {
			if (c.jump != 0 && now >= c.jumpAt && now - 125000 < c.jumpAt)
				timeline.Jump(c.jump, c.jumpAt);
			const bigtime_t leaves = pulses.Next(timeline, 4, now, kLead, kLatency, 125000);
			const int64 found = pulses.LineUp(16);
			if (found >= 0) {
				linedUp = pulses.NextPulse();
				since = found;
			}
			pulses.Advance(leaves);
			now = leaves - kLatency - kLead;
		}
		EXPECT_EQ(linedUp, c.linedUpPulse);
		EXPECT_EQ(since, c.since);
		// Once lined up, no pulse asks again.
		const bigtime_t leaves = pulses.Next(timeline, 4, now, kLead, kLatency, 125000);
		EXPECT_EQ(pulses.LineUp(16), -1);
		pulses.Advance(leaves);
	}
	// A start on the bar asks for nothing more.
	FakeTimeline timeline;
	TimelinePulses start;
	start.Next(timeline, 4, 700000, kLead, kLatency, 125000);
	EXPECT_EQ(start.LineUp(16), -1);
}

}  // namespace
