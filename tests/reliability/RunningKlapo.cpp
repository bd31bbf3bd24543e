#include "RunningKlapo.h"

#include <AppDefs.h>
#include <EntryRef.h>
#include <Message.h>
#include <OS.h>

#include <cmath>
#include <cstdio>

#include "KlapoMessages.h"
#include "SoundFixtures.h"
#include "TestSupport.h"
#include "audio/offline/OfflineAudio.h"

namespace reliability {

namespace {

constexpr int32 kBufferFrames = 512;
constexpr int32 kRate = 44100;

}  // namespace

AudioTap::AudioTap() : fThread([this] { Loop(); }) {}

AudioTap::~AudioTap()
{
	fQuit = true;
	fThread.join();
}

void AudioTap::Loop()
{
	std::vector<float> buffer(kBufferFrames * 2);
	const bigtime_t period = (bigtime_t)kBufferFrames * 1000000 / kRate;
	bigtime_t due = system_time();
	while (!fQuit) {
		offline_audio_render(buffer.data(), kBufferFrames);
		{
			std::lock_guard<std::mutex> lock(fLock);
			fFrames.insert(fFrames.end(), buffer.begin(), buffer.end());
		}
		due += period;
		if (due < system_time())
			due = system_time();
		snooze_until(due, B_SYSTEM_TIMEBASE);
	}
}

int64 AudioTap::Frames()
{
	std::lock_guard<std::mutex> lock(fLock);
	return (int64)fFrames.size() / 2;
}

bool AudioTap::Get(int64 from, int64 count, std::vector<float>& out)
{
	bool ready = testsupport::WaitFor([&] { return Frames() >= from + count; }, 20000000);
	if (!ready)
		return false;
	std::lock_guard<std::mutex> lock(fLock);
	out.assign(fFrames.begin() + from * 2, fFrames.begin() + (from + count) * 2);
	return true;
}

std::vector<float> AudioTap::Next(int64 count)
{
	std::vector<float> out;
	EXPECT_TRUE(Get(Frames(), count, out)) << "the audio stopped coming";
	return out;
}

double ToneLevel(const std::vector<float>& stereo, int32 channel, double hz)
{
	// Goertzel over short Hann-windowed blocks, averaged by power: every hit restarts the
	// sounds, so their phase jumps from block to block and one long sum would cancel out.
	constexpr size_t kBlock = 512;
	const size_t n = stereo.size() / 2;
	const double w = 2.0 * M_PI * hz / kRate;
	const double coefficient = 2.0 * cos(w);
	double total = 0;
	size_t blocks = 0;
	for (size_t start = 0; start + kBlock <= n; start += kBlock) {
		double s1 = 0, s2 = 0;
		for (size_t i = 0; i < kBlock; i++) {
			double window = 0.5 - 0.5 * cos(2.0 * M_PI * (double)i / (kBlock - 1));
			double s = window * stereo[2 * (start + i) + channel] + coefficient * s1 - s2;
			s2 = s1;
			s1 = s;
		}
		double power = fmax(s1 * s1 + s2 * s2 - coefficient * s1 * s2, 0.0);
		// A Hann window halves a tone's sum: amplitude = 4 |X| / N.
		double amplitude = 4.0 * sqrt(power) / kBlock;
		total += amplitude * amplitude;
		blocks++;
	}
	return blocks > 0 ? sqrt(total / (double)blocks) : 0;
}

float PeakOf(const std::vector<float>& stereo, int32 channel, int64 from)
{
	float most = 0;
	for (size_t i = (size_t)from * 2 + channel; i < stereo.size(); i += 2)
		most = fmaxf(most, fabsf(stereo[i]));
	return most;
}

void RunningKlapo::TearDown()
{
	// The program goes first: its player must not post to a device nobody pulls any more.
	shelltest::ShellTest::TearDown();
	delete tap;
	tap = nullptr;
}

void RunningKlapo::StartListening()
{
	Start();
	tap = new AudioTap();
}

void RunningKlapo::PrepareTracks()
{
	for (int32 t = 0; t < kTrackCount; t++) {
		Track& track = app->song.tracks[t];
		for (int32 s = 0; s < kStepCapacity; s++) {
			track.hits[s] = s < kStepCount ? 1 : 0;
			track.pan[s] = t < 4 ? -1.0f : 1.0f;
			track.gain[s] = 1.0f;
			track.freq[s] = 0.0f;
		}
		track.speed = 1.0f;
		track.trackGain = 1.0f;
		track.muted = 0;
	}
}

void RunningKlapo::LoadTones()
{
	for (int32 t = 0; t < 4; t++) {
		std::string path = sounds.Path("tone" + std::to_string(t) + ".wav");
		ASSERT_TRUE(write_sine(path, kTones[t], kRate, kRate, 0.2f));
		std::string printed;
		ASSERT_EQ(InitSound(path, t, &printed), 0) << printed;
	}
}

void RunningKlapo::TogglePlay()
{
	bool was = app->player->IsPlaying();
	BMessage play(MSG_PLAY);
	ASSERT_EQ(app->PostMessage(&play), B_OK);
	ASSERT_TRUE(testsupport::WaitFor([&] { return app->player->IsPlaying() != was; }));
}

int32 RunningKlapo::InitSound(const std::string& path, int32 track, std::string* printed)
{
	int32 result = 1;
	fflush(stdout);
	testing::internal::CaptureStdout();
	bool ran = testsupport::RunOnLooper(app, [&] {
		result = app->player->InitSound(entry_ref(path.c_str()), track);
	}, 60000000);
	fflush(stdout);
	std::string output = testing::internal::GetCapturedStdout();
	EXPECT_TRUE(ran) << "the application did not take the load of " << path;
	if (printed != nullptr)
		*printed = output;
	return result;
}

bool RunningKlapo::TonesHeard(const std::vector<float>& stereo, std::string* missing)
{
	bool all = true;
	for (int32 t = 0; t < 4; t++) {
		double level = ToneLevel(stereo, 0, kTones[t]);
		if (level < 0.08) {
			all = false;
			if (missing != nullptr) {
				char line[80];
				snprintf(line, sizeof(line), " track %d (%.0f Hz at %.3f)", (int)t, kTones[t],
					level);
				*missing += line;
			}
		}
	}
	return all;
}

}  // namespace reliability
