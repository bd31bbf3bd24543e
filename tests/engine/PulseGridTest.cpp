// The pulse grid: where pulses fall, what the micro-pulse thread sends with each one, and
// that a sound thread running late does not move a single hit.
#include "PlayerFixture.h"

#include <atomic>
#include <mutex>
#include <vector>

#include <OS.h>
#include <SimpleGameSound.h>
#include <SoundClock.h>

#include "GameMixer.h"
#include "KlapoMessages.h"
#include "PulseGrid.h"
#include "TestSupport.h"
#include "audio/offline/OfflineAudio.h"

namespace {

TEST(PulseGridTest, PulsesKeepTheirPlacesUntilAPeriodChangeOrALatePulse)
{
	constexpr bigtime_t kMargin = 2000;
	constexpr bigtime_t kLead = 500;
	struct Step {
		bigtime_t now;     // stream time when the pulse goes out
		bigtime_t period;  // the period read after it
		bigtime_t due;     // the due time it carries
	};
	struct Case {
		const char* what;
		std::vector<Step> steps;
	} cases[] = {
		{"woken late within the margin: every pulse on the grid",
			{{1000, 10000, 1000}, {11900, 10000, 11000}, {21000, 10000, 21000},
				{32999, 10000, 31000}, {41000, 10000, 41000}}},
		{"a period behind: anchored afresh one lead on, then on the new grid without a burst",
			{{1000, 10000, 1000}, {21001, 10000, 21501}, {31501, 10000, 31501},
				{42000, 10000, 41501}}},
		{"beyond the margin but less than a period behind: one late pulse, the grid stays",
			{{1000, 10000, 1000}, {14001, 10000, 11000}, {21000, 10000, 21000}}},
		{"a new period takes effect after the pulse that is going out",
			{{1000, 10000, 1000}, {11000, 4000, 11000}, {15000, 4000, 15000},
				{19000, 4000, 19000}}},
		{"early (a stream that has stopped): the grid goes on",
			{{1000, 10000, 1000}, {1000, 10000, 11000}, {1000, 10000, 21000}}},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.what);
		PulseGrid grid;
		grid.Anchor(c.steps[0].now, 10000);
		for (const Step& step : c.steps) {
			EXPECT_EQ(grid.Place(step.now, kMargin, kLead), step.due) << "at " << step.now;
			grid.Advance(step.period);
		}
	}
}

// Stands in for the sound thread: keeps every message until the stop code.
std::mutex sMessagesLock;
std::vector<PulseMessage> sMessages;
int32 keep_messages(void*)
{
	for (;;) {
		PulseMessage message;
		if (receive_data(nullptr, &message, sizeof(message)) == kStopCode)
			return 0;
		std::lock_guard<std::mutex> lock(sMessagesLock);
		sMessages.push_back(message);
	}
}

int32 pulses_kept()
{
	std::lock_guard<std::mutex> lock(sMessagesLock);
	int32 pulses = 0;
	for (const PulseMessage& message : sMessages)
		pulses += message.count;
	return pulses;
}

// The micro-pulse thread pulsing the stand-in while `run` runs.
template <typename Run>
void pulse_into_messages(KlapoPlayer* player, Run run)
{
	sMessages.clear();
	thread_id keeper = spawn_thread(&keep_messages, "keeper", B_NORMAL_PRIORITY, nullptr);
	resume_thread(keeper);
	thread_id pulser = spawn_thread(&KlapoPlayer::MicroPulseThread, "microPulseThread",
		B_URGENT_PRIORITY, player);
	send_data(pulser, keeper, nullptr, 0);
	resume_thread(pulser);
	run();
	send_data(pulser, kStopCode, nullptr, 0);
	wait_for_thread(pulser, nullptr);
	send_data(keeper, kStopCode, nullptr, 0);
	wait_for_thread(keeper, nullptr);
}

std::vector<bigtime_t> dues_kept()
{
	std::vector<bigtime_t> dues;
	for (const PulseMessage& message : sMessages)
		dues.insert(dues.end(), message.due, message.due + message.count);
	return dues;
}

// The offline device renders nothing here, so the stream stands still and no pulse ever falls
// behind: what the thread sends is the grid alone, however the machine schedules it.
TEST_F(PlayerTest, EachPulseCarriesItsPlaceOnTheGrid)
{
	player->SetMPulseSpeed(3000);
	const bigtime_t anchor = GameMixer::Default()->StreamTime();
	pulse_into_messages(player, [&] {
		ASSERT_TRUE(testsupport::WaitFor([] { return pulses_kept() >= 4; }));
		player->SetMPulseSpeed(500);  // below the shortest wait: pulses a millisecond apart
		ASSERT_TRUE(testsupport::WaitFor([] { return pulses_kept() >= 24; }));
	});

	const std::vector<bigtime_t> dues = dues_kept();
	EXPECT_GE(dues[0], anchor);  // a pulse goes out a little before it is due
	EXPECT_LT(dues[0], anchor + 20000);
	int32 changed = 0;  // the pulse after which the new period took effect
	for (int32 i = 1; i < (int32)dues.size(); i++) {
		bigtime_t step = dues[i] - dues[i - 1];
		if (step != 3000 && changed == 0)
			changed = i;
		EXPECT_EQ(step, changed == 0 ? 3000 : 1000) << "pulse " << i;
	}
	EXPECT_GE(changed, 4);
}

// One message carries the pulses due within a span of its first, so at short periods the two
// threads wake once for several pulses; travelling together loses, doubles or moves none.
TEST_F(PlayerTest, PulsesDueWithinASpanTravelInOneMessage)
{
	struct Case {
		int64 period;
		int32 perMessage;
	};
	static_assert(kPulseBatchSpan == 40000);
	for (Case c : {Case{1000, 41}, Case{3000, 14}, Case{10000, 5}, Case{kPulseBatchSpan, 2},
			 Case{kPulseBatchSpan + 1, 1}, Case{125000, 1}}) {
		SCOPED_TRACE(c.period);
		player->SetMPulseSpeed(c.period);
		pulse_into_messages(player, [] {
			ASSERT_TRUE(testsupport::WaitFor([] {
				std::lock_guard<std::mutex> lock(sMessagesLock);
				return sMessages.size() >= 3;
			}));
		});
		for (const PulseMessage& message : sMessages)
			EXPECT_EQ(message.count, c.perMessage);
		const std::vector<bigtime_t> dues = dues_kept();
		for (size_t i = 1; i < dues.size(); i++)
			ASSERT_EQ(dues[i] - dues[i - 1], c.period) << "pulse " << i;
	}
}

// The real sound thread, fed pulses through its mailbox with their due times, while the moment
// it gets round to each pulse is up to 1.7 ms late (the offline device's stamp time stands for
// "now"): every hit of all eight tracks lands on its pulse's own frame. Stamped with the moment
// they were made, the hits would move by up to 75 frames and the tracks of a pulse would part.
TEST_F(PlayerTest, HitsLandOnTheirPulsesFramesHoweverLateTheSoundThreadRuns)
{
	for (int32 t = 0; t < kTrackCount; t++) {
		Load(t, click);
		TrackAt(t).speed = 1.0f;
		TrackAt(t).trackGain = 0.1f;  // eight at once stay far below the clamp
		for (int32 s = 0; s < kStepCount; s++) {
			TrackAt(t).hits[s] = 1;
			TrackAt(t).gain[s] = 1.0f;
		}
	}
	thread_id sound = spawn_thread(&KlapoPlayer::PlaySoundThread, "soundThread",
		B_URGENT_PRIORITY, player);
	resume_thread(sound);

	GameMixer* mixer = GameMixer::Default();
	const int64 firstFrame = offline_audio_frames();
	const bigtime_t anchor = GameMixer::Default()->StreamTime();
	const bigtime_t deviceOffset = offline_audio_time() - anchor;  // device time of stream time 0
	const bigtime_t period = 12500;  // 551.25 frames: the pulses fall between frames
	const bigtime_t lateness[] = {0, 1000, 1700, 300, 1000, 50, 1500, 0, 1999, 700};
	std::vector<float> out;
	std::vector<int64> expected;
	for (int32 n = 0; n < 10; n++) {
		const bigtime_t due = anchor + n * period;
		// The stream has reached the pulse's due time; the sound thread acts a little later.
		const int64 reached = llround(due * 44100.0 / 1e6) - offline_audio_frames();
		if (reached > 0) {
			std::vector<float> left = channel(render(reached), 0);
			out.insert(out.end(), left.begin(), left.end());
		}
		offline_audio_set_stamp_time(deviceOffset + due + lateness[n]);
		ASSERT_EQ(send_data(sound, kPulseCode, &due, sizeof(due)), B_OK);
		// The last thing a pulse does is advance track 7.
		ASSERT_TRUE(testsupport::WaitFor([&] { return TrackAt(7).position == n + 1.0f; }));
		expected.push_back(mixer->FrameOfStamp(due) - firstFrame);
	}
	std::vector<float> tail = channel(render(4096), 0);
	out.insert(out.end(), tail.begin(), tail.end());
	send_data(sound, kStopCode, nullptr, 0);
	wait_for_thread(sound, nullptr);

	for (int32 n = 0; n < 10; n++) {
		const int64 at = expected[n];
		SCOPED_TRACE(n);
		ASSERT_LT(at, (int64)out.size());
		EXPECT_EQ(out[at - 1], 0.0f) << "sounding before its frame";
		EXPECT_NEAR(out[at], 8 * 0.8f * 0.1f, 1e-5) << "not all eight tracks on their frame";
	}
}

}  // namespace
