// The player's two threads: start and stop, the stop code, and voices replaced while playing.
#include "PlayerFixture.h"

#include <atomic>
#include <cmath>
#include <functional>
#include <thread>

#include <EntryRef.h>
#include <OS.h>
#include <SimpleGameSound.h>

#include "KlapoMessages.h"
#include "WaitFor.h"
#include "audio/offline/OfflineAudio.h"

namespace {

TEST_F(PlayerTest, StopThenPlayDoesNotRefireTheCurrentStep)
{
	Load(0, click);
	Load(1, click);
	TrackAt(0).speed = 0.0f;  // stands on step 5
	TrackAt(0).position = 5.0f;
	TrackAt(0).hits[5] = 1;
	TrackAt(1).speed = 0.0f;
	TrackAt(1).hits[0] = 1;
	TrackAt(1).muted = 1;
	BSimpleGameSound* first = player->voices[0].load();
	BSimpleGameSound* second = player->voices[1].load();

	player->SetMPulseSpeed(1000000);  // one pulse right away, the next a second later
	player->Play();
	ASSERT_TRUE(testsupport::WaitFor([&] { return first->IsPlaying(); }));
	render(4096);  // heard: a stop takes back only what was not
	player->Stop();
	render(4096);
	EXPECT_FALSE(first->IsPlaying());

	TrackAt(1).muted = 0;
	player->Play();
	// Track 1 proves that the new threads pulsed; track 0 stays quiet on its old step.
	ASSERT_TRUE(testsupport::WaitFor([&] { return second->IsPlaying(); }));
	EXPECT_FALSE(first->IsPlaying());
	player->Stop();
}

// Stands in for the sound thread: counts pulses until the stop code.
std::atomic<int32> sPulses{0};
int32 count_pulses(void*)
{
	while (receive_data(nullptr, nullptr, 0) != kStopCode)
		sPulses++;
	return 0;
}

// Stopping (and so quitting) never waits for the rest of a period: at the longest one, a second,
// the stop code ends the sleep, and no pulse follows it.
TEST_F(PlayerTest, StopCodeEndsASleepingPulseThreadAtOnceWithoutAnotherPulse)
{
	sPulses = 0;
	thread_id counter = spawn_thread(&count_pulses, "counter", B_NORMAL_PRIORITY, nullptr);
	resume_thread(counter);
	player->SetMPulseSpeed(1000000);
	thread_id pulser = spawn_thread(&KlapoPlayer::MicroPulseThread, "microPulseThread",
		B_URGENT_PRIORITY, player);
	send_data(pulser, counter, nullptr, 0);
	resume_thread(pulser);
	ASSERT_TRUE(testsupport::WaitFor([] { return sPulses.load() == 1; }));
	const bigtime_t stopped = system_time();
	send_data(pulser, kStopCode, nullptr, 0);  // while it sleeps
	wait_for_thread(pulser, nullptr);
	EXPECT_LT(system_time() - stopped, 900000) << "the sleep ran to its end";
	// Every pulse sent has been counted once the counter has ended.
	send_data(counter, kStopCode, nullptr, 0);
	wait_for_thread(counter, nullptr);
	EXPECT_EQ(sPulses.load(), 1);
}

// Once Stop returns both threads have ended: a pulse the sound thread took just before its stop
// code has moved the playheads by then, and nothing moves them after (cursors drawn after a stop
// show where the tracks stand; no MIDI clock follows the MIDI stop).
TEST_F(PlayerTest, StopReturnsOnlyOnceTheLastPulseIsDone)
{
	player->SetMPulseSpeed(0);  // a pulse every millisecond: one is often under way
	for (int32 round = 0; round < 20; round++) {
		SCOPED_TRACE(round);
		player->Play();
		const thread_id sound = player->soundThreadId;
		const thread_id pulse = player->pulseThreadId;
		const float start = TrackAt(0).position;
		ASSERT_TRUE(testsupport::WaitFor([&] { return TrackAt(0).position != start; }));
		player->Stop();
		const float stopped = TrackAt(0).position;
		// Already collected: nothing of them is left to wait for.
		EXPECT_EQ(wait_for_thread(sound, nullptr), B_BAD_THREAD_ID);
		EXPECT_EQ(wait_for_thread(pulse, nullptr), B_BAD_THREAD_ID);
		EXPECT_EQ(TrackAt(0).position, stopped);
	}
}

// Pulses leave before they are due, but a stop is heard when it is made: none of the hits they
// queued sounds after it (the offline stream stands still here, so every one is still ahead).
TEST_F(PlayerTest, AStopTakesBackTheHitsSentAheadOfIt)
{
	Load(0, click);
	TrackAt(0).speed = 1.0f;
	for (int32 s = 0; s < kStepCount; s++)
		TrackAt(0).hits[s] = 1;
	player->SetMPulseSpeed(0);  // a pulse every millisecond, many to a message
	player->Play();
	ASSERT_TRUE(testsupport::WaitFor([&] { return TrackAt(0).position >= 30; }));
	player->Stop();
	EXPECT_EQ(peak(channel(render(44100), 0), 0, 44100), 0.0f);
}

// Where the output first rises above `threshold` after lying at or below it, frame by frame of
// interleaved stereo (either channel).
std::vector<int64> onsets(const std::vector<float>& stereo, float threshold = 0.05f)
{
	std::vector<int64> at;
	bool above = false;
	for (size_t i = 0; i + 1 < stereo.size(); i += 2) {
		const bool now = fabsf(stereo[i]) > threshold || fabsf(stereo[i + 1]) > threshold;
		if (now && !above)
			at.push_back((int64)(i / 2));
		above = now;
	}
	return at;
}

float steps_moved(const Track& track, float from)
{
	return fmodf(track.position - from + kStepCount, (float)kStepCount);
}

// Pulses go out ahead of their time and a stop drops what they queued past it; the playheads go
// back with them, so stop and play at a short period lose no hit and double none. Each hit's
// gain tells which hit it is (65 levels, five rounds a lap of 325 hits).
TEST_F(PlayerTest, StopAndPlayAtAShortPeriodLoseNoHitAndDoubleNone)
{
	Load(0, click);
	Track& track = TrackAt(0);
	track.speed = 1.0f;
	for (int32 s = 0; s < kStepCount; s += 2) {
		track.hits[s] = 1;
		track.gain[s] = 0.2f + 0.01f * (float)((s / 2) % 65);
	}
	player->SetMPulseSpeed(1000);
	std::vector<float> heard;
	for (int32 cycle = 0; cycle < 20; cycle++) {
		player->Play();
		const float start = track.position;
		// The offline stream stands still unless rendered: pulses pile up ahead of it.
		ASSERT_TRUE(testsupport::WaitFor([&] { return steps_moved(track, start) >= 6; }));
		std::vector<float> part = render(2048);  // the first of them are heard
		heard.insert(heard.end(), part.begin(), part.end());
		// The next message of pulses, due past what was rendered.
		ASSERT_TRUE(testsupport::WaitFor([&] { return steps_moved(track, start) >= 60; }));
		player->Stop();
		part = render(4096);
		heard.insert(heard.end(), part.begin(), part.end());
	}
	std::vector<int32> order;
	for (int64 frame : onsets(heard))
		order.push_back((int32)lround((heard[2 * frame] / 0.8f - 0.2f) / 0.01f));
	ASSERT_GE(order.size(), 40u);
	int32 lost = 0, doubled = 0;
	for (size_t i = 1; i < order.size(); i++) {
		const int32 step = (order[i] - order[i - 1] + 65) % 65;
		doubled += step == 0;
		lost += step == 0 ? 0 : step - 1;
	}
	EXPECT_EQ(lost, 0);
	EXPECT_EQ(doubled, 0);
}

// Hits already queued ahead still follow what is played: a mute, an unmute, a gain, pan or curve
// change reaches every hit due more than one buffer after it, at a 10 ms period.
TEST_F(PlayerTest, EditsReachTheHitsAlreadyQueued)
{
	struct Case {
		const char* name;
		uint8 mutedBefore;
		std::function<void(Track&)> edit;
		float left;  // the level of every hit from one buffer after the edit (0: none sounds)
		float right;
	};
	const Case cases[] = {
		{"mute", 0, [](Track& t) { t.muted = 1; }, 0.0f, 0.0f},
		{"unmute", 1, [](Track& t) { t.muted = 0; }, 0.8f, 0.8f},
		{"track gain", 0, [](Track& t) { t.trackGain = 0.25f; }, 0.2f, 0.2f},
		{"gain curve", 0, [](Track& t) { for (auto& g : t.gain) g = 0.5f; }, 0.4f, 0.4f},
		{"pan curve", 0, [](Track& t) { for (auto& p : t.pan) p = -1.0f; }, 0.8f, 0.0f},
	};
	Load(0, click);
	const int64 window = LatencyFrames() + 512;  // one buffer after the edit, on the device
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		Track& track = TrackAt(0);
		track.SetDefaults();
		track.speed = 1.0f;
		for (int32 s = 0; s < kStepCount; s++) {
			track.hits[s] = 1;
			track.gain[s] = 1.0f;
		}
		track.muted = c.mutedBefore;
		player->SetMPulseSpeed(10000);
		player->Play();
		const float start = track.position;
		// The stream stands still: these pulses wait in the mixer, due up to 50 ms ahead.
		ASSERT_TRUE(testsupport::WaitFor([&] { return steps_moved(track, start) >= 4; }));
		c.edit(track);
		const std::vector<float> out = render(8192);
		player->Stop();
		render(4096);
		std::vector<int64> after;
		for (int64 frame : onsets(out))
			if (frame >= window)
				after.push_back(frame);
		if (c.left == 0.0f && c.right == 0.0f) {
			EXPECT_TRUE(after.empty()) << after.size() << " hits, the first at " << after[0];
			continue;
		}
		if (after.empty()) {
			ADD_FAILURE() << "no hit sounds after the edit";
			continue;
		}
		EXPECT_LE(after[0], window + 442) << "the next pulse's hit is missing";
		for (int64 frame : after) {
			EXPECT_FLOAT_EQ(out[2 * frame], c.left) << frame;
			EXPECT_FLOAT_EQ(out[2 * frame + 1], c.right) << frame;
		}
	}
}

// The cursors show the pulse being heard, not the pulses sent ahead of it: while the offline
// stream stands still nothing is heard yet, and once it has moved on the heard position
// follows it, behind the playhead.
TEST_F(PlayerTest, TheHeardPositionIsWhereThePulseBeingHeardFoundTheTrack)
{
	TrackAt(0).speed = 1.0f;  // from step 0, a step a pulse
	player->SetMPulseSpeed(10000);
	player->Play();
	ASSERT_TRUE(testsupport::WaitFor([&] { return TrackAt(0).position >= 4; }));
	EXPECT_EQ(player->HeardPosition(0), 0.0f);
	// 35 ms on: heard now (less the output latency) are the pulses due 2 and 12 ms after play.
	render(1536);
	EXPECT_EQ(player->HeardPosition(0), 1.0f);
	EXPECT_GE(TrackAt(0).position, 4.0f);
	player->Stop();
	EXPECT_EQ(player->HeardPosition(0), TrackAt(0).position);
}

// A sync that lands in the middle of a pulse must not leave the tracks apart: tracks the pulse
// had already advanced and tracks it advanced after the copy would end a step apart, and a
// track whose advance read its old position before the copy would keep it.
TEST_F(PlayerTest, SyncInTheMiddleOfPulsesPutsEveryPlayheadOnTrackZeros)
{
	for (int32 t = 0; t < kTrackCount; t++)
		TrackAt(t).speed = 0.5f;
	player->SetMPulseSpeed(0);  // a pulse every millisecond
	player->Play();
	int32 apart = 0;
	for (int32 i = 0; i < 200; i++) {
		player->BetweenPulses([&] {
			for (int32 t = 1; t < kTrackCount; t++)
				TrackAt(t).position = (float)(10 * t);
		});
		// Right after a pulse has moved track 0, while it may still be moving the others.
		const float before = TrackAt(0).position;
		ASSERT_TRUE(testsupport::WaitFor([&] { return TrackAt(0).position != before; },
			testsupport::kDefaultTimeout, 0));
		player->SyncPulses();
		player->BetweenPulses([&] {
			for (int32 t = 1; t < kTrackCount; t++)
				apart += TrackAt(t).position != TrackAt(0).position;
		});
	}
	player->Stop();
	EXPECT_EQ(apart, 0);
}

// A stored period outside the slider's range never makes the clock spin: period 0 (or below)
// waits a millisecond, a huge one (reachable through the platform API) a second. Counts only
// bound the pulses from above, so a loaded machine, which only slows the clock, passes too.
TEST_F(PlayerTest, PulseClockWaitsAtLeastAMillisecondAndAtMostASecond)
{
	struct Case {
		int64 stored;
		bigtime_t wait;
	};
	for (Case c : {Case{0, 1000}, Case{-5, 1000}, Case{INT64_MAX, 1000000},
			 Case{INT64_MIN, 1000}, Case{5000000000LL, 1000000}}) {
		SCOPED_TRACE(c.stored);
		sPulses = 0;
		thread_id counter = spawn_thread(&count_pulses, "counter", B_NORMAL_PRIORITY, nullptr);
		resume_thread(counter);
		player->SetMPulseSpeed(c.stored);
		thread_id pulser = spawn_thread(&KlapoPlayer::MicroPulseThread, "microPulseThread",
			B_URGENT_PRIORITY, player);
		send_data(pulser, counter, nullptr, 0);
		const bigtime_t start = system_time();
		resume_thread(pulser);
		ASSERT_TRUE(testsupport::WaitFor([] { return sPulses.load() >= 1; }));
		snooze(100000);
		send_data(pulser, kStopCode, nullptr, 0);
		wait_for_thread(pulser, nullptr);
		const bigtime_t elapsed = system_time() - start;
		EXPECT_LE(sPulses.load(), elapsed / c.wait + 2) << "in " << elapsed << " us";
		send_data(counter, kStopCode, nullptr, 0);
		wait_for_thread(counter, nullptr);
	}
	EXPECT_EQ(player->GetMPulseSpeed(), 5000000000LL);  // the stored value stays as given
}

TEST_F(PlayerTest, ReplacingVoicesAndSyncingWhilePlayingAtPeriodZero)
{
	std::string sine = folder.Path("sine.wav");
	write_sine(sine, 441.0, 2000);
	for (int32 t = 0; t < kTrackCount; t++) {
		Load(t, t % 2 == 0 ? click : sine);
		TrackAt(t).speed = 0.25f + 0.1f * t;
		TrackAt(t).glissTime = 1000.0f * t;
		for (int32 s = 0; s < kStepCount; s += 1 + t)
			TrackAt(t).hits[s] = 1;
	}
	player->SetMPulseSpeed(0);
	player->Play();

	std::atomic<bool> done{false};
	std::thread loader([&] {
		for (int32 i = 0; !done; i++)
			player->InitSound(entry_ref((i % 3 == 0 ? sine : click).c_str()), i % kTrackCount);
	});
	std::thread device([&] {
		std::vector<float> buffer(512 * 2);
		while (!done)
			offline_audio_render(buffer.data(), 512);
	});
	std::thread editor([&] {
		for (int32 i = 0; !done; i++) {
			Track& track = TrackAt(i % kTrackCount);
			track.loop.Set((int16)(i % 100), (int16)(200 + i % 400));
			track.muted = (uint8)(i % 5 == 0);
			track.hits[i % kStepCount] = (uint8)(i % 2);
			track.freq[i % kStepCount] = (i % 7) / 7.0f;
		}
	});
	const bigtime_t until = system_time() + 3000000;
	int32 syncs = 0;
	while (system_time() < until) {
		player->SyncPulses();
		syncs++;
		if (syncs % 1000 == 0) {
			player->Stop();  // the looper's Stop and Play, racing the ending threads
			player->Play();
		}
	}
	done = true;
	loader.join();
	device.join();
	editor.join();
	player->Stop();
	for (int32 t = 0; t < kTrackCount; t++) {
		LoopSpan loop = TrackAt(t).loop.Get();
		EXPECT_EQ(loop.loopLength, loop.loopRight - loop.loopLeft);
	}
}

TEST_F(PlayerTest, AllEightTracksPlayThroughTheDevice)
{
	std::string sine = folder.Path("sine.wav");
	write_sine(sine, 330.0, 6000, 48000);
	for (int32 t = 0; t < kTrackCount; t++) {
		Load(t, t % 2 == 0 ? click : sine);
		TrackAt(t).speed = 1.0f;
		TrackAt(t).freqRange = 1000.0f * t;
		TrackAt(t).glissTime = 20000.0f * t;
		for (int32 s = 0; s < kStepCount; s++) {
			TrackAt(t).hits[s] = (uint8)(s % (t + 2) == 0);
			TrackAt(t).freq[s] = (s % 11) / 5.0f - 1.0f;
			TrackAt(t).pan[s] = (s % 9) / 4.0f - 1.0f;
		}
	}
	Run(400, 256);
	float loudest = peak(out, 0, (int64)out.size());
	EXPECT_GT(loudest, 0.1f);
	EXPECT_LE(loudest, 1.0f);
	EXPECT_GT(ClickPulses(0.05f).size(), 100u);
}

}  // namespace
