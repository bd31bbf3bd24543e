// The player's two threads: start and stop, the stop code, and voices replaced while playing.
#include "PlayerFixture.h"

#include <atomic>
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
