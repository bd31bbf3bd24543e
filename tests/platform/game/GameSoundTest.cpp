// The game-sound service through the offline device: decoding, rate, pan, gain, glides,
// sample-exact placement, retriggering and retirement.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <random>

#include <sndfile.h>

#include <EntryRef.h>
#include <SimpleGameSound.h>

#include "GameMixer.h"
#include "MidiOut.h"
#include "SoundDrop.h"
#include "SoundFixtures.h"
#include "audio/offline/OfflineAudio.h"

namespace {

class GameSoundTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		ASSERT_STREQ(GameMixer::Default()->DeviceName(), "offline");
		render(2048);  // let anything an earlier test left sounding die away
	}

	std::unique_ptr<BSimpleGameSound> Load(const std::string& path)
	{
		entry_ref ref(path.c_str());
		auto sound = std::make_unique<BSimpleGameSound>(&ref);
		EXPECT_EQ(sound->InitCheck(), B_OK) << path;
		return sound;
	}

	// Frames from a command posted now to the frame where it takes effect.
	int64 Latency() const
	{
		return llround(GameMixer::Default()->Latency() * 44100.0 / 1e6);
	}

	TempFolder folder;
};

TEST_F(GameSoundTest, DecodesEveryUsualFormat)
{
	struct Case {
		const char* name;
		int format;
		int32 rate;
		int64 frameSlack;  // lossy codecs pad to whole packets
	} cases[] = {
		{"pcm8.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 22050, 0},
		{"pcm16.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 22050, 0},
		{"pcm24.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 22050, 0},
		{"pcm32.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_32, 22050, 0},
		{"float.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 22050, 0},
		{"pcm16.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 22050, 0},
		{"sound.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 22050, 0},
		{"sound.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 22050, 0},
		{"sound.opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, 48000, 1000},
		{"sound.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 44100, 2000},
	};
	for (const Case& c : cases) {
		std::string path = folder.Path(c.name);
		ASSERT_TRUE(write_sound(path, 4410, 2, c.rate, [](int64 i, int32 ch) {
			return (ch == 0 ? 0.5f : -0.25f) * (float)sin(i * 0.05);
		}, c.format)) << c.name;
		auto sound = Load(path);
		EXPECT_EQ(sound->ChannelCount(), 2) << c.name;
		EXPECT_FLOAT_EQ(sound->FrameRate(), c.rate) << c.name;
		EXPECT_NEAR(sound->FrameCount(), 4410, c.frameSlack) << c.name;
	}
}

TEST_F(GameSoundTest, PlaysACopyAtTheBaseRateAfterTheFixedLatency)
{
	std::string path = folder.Path("ramp.wav");
	write_sound(path, 1000, 1, 44100, [](int64 i, int32) { return (i + 1) / 2000.0f; });
	auto sound = Load(path);
	const int64 posted = offline_audio_frames();
	sound->StartPlaying();
	EXPECT_TRUE(sound->IsPlaying());
	std::vector<float> out = render(4096);
	std::vector<float> left = channel(out, 0), right = channel(out, 1);
	int64 start = first_above(left, 0.0f);
	EXPECT_EQ(start + offline_audio_frames() - 4096 - posted, Latency());
	for (int64 i = 0; i < 1000; i++) {
		ASSERT_EQ(left[start + i], (i + 1) / 2000.0f) << i;
		ASSERT_EQ(right[start + i], left[start + i]) << i;
	}
	EXPECT_EQ(peak(left, start + 1000, 4096), 0.0f);
	EXPECT_FALSE(sound->IsPlaying());
}

TEST_F(GameSoundTest, PanAndGainReachTheRightChannels)
{
	std::string path = folder.Path("dc.wav");
	write_sound(path, 20000, 1, 44100, [](int64, int32) { return 0.5f; });
	struct Case {
		float pan, gain, left, right;
	} cases[] = {
		{0.0f, 1.0f, 0.5f, 0.5f},      // the middle leaves both channels full
		{-1.0f, 1.0f, 0.5f, 0.0f},
		{1.0f, 1.0f, 0.0f, 0.5f},
		{0.5f, 1.0f, 0.25f, 0.5f},
		{-0.25f, 0.5f, 0.25f, 0.1875f},
		{0.0f, 0.0f, 0.0f, 0.0f},
		{0.0f, 4.0f, 1.0f, 1.0f},      // clamped
		{-7.0f, 1.0f, 0.5f, 0.0f},     // out of range: taken as -1
	};
	for (const Case& c : cases) {
		auto sound = Load(path);
		sound->SetPan(c.pan);
		sound->SetGain(c.gain);
		sound->StartPlaying();
		std::vector<float> out = render(3000);
		EXPECT_FLOAT_EQ(out[2 * 2000], c.left) << c.pan << " " << c.gain;
		EXPECT_FLOAT_EQ(out[2 * 2000 + 1], c.right) << c.pan << " " << c.gain;
		sound.reset();
		render(2048);
	}
}

TEST_F(GameSoundTest, RateSetsThePitchWhateverTheFileRate)
{
	struct Case {
		int32 fileRate;
		float rate;
		double expectHz;
	} cases[] = {
		{44100, 44600.0f, 441.0 * 44600 / 44100},
		{44100, 43100.0f, 441.0 * 43100 / 44100},
		{44100, 88200.0f, 882.0},
		{48000, 44100.0f, 441.0},   // natural pitch at offset 0
		{22050, 44100.0f, 441.0},
	};
	for (const Case& c : cases) {
		std::string path = folder.Path("sine.wav");
		write_sine(path, 441.0, c.fileRate, c.fileRate);
		auto sound = Load(path);
		gs_attribute rate = {B_GS_SAMPLING_RATE, 0, c.rate, 0};
		sound->SetAttributes(&rate, 1);
		sound->StartPlaying();
		std::vector<float> left = channel(render(20000), 0);
		EXPECT_NEAR(measure_hz(left, 4000, 16000), c.expectHz, 0.05)
			<< c.fileRate << " at " << c.rate;
		sound.reset();
		render(2048);
	}
}

// Signal to residual, in dB, of a steady sine of `hz` fitted by least squares (amplitude and
// phase free) to samples [from, to).
double sine_fit_db(const std::vector<float>& samples, double hz, int64 from, int64 to)
{
	const double w = 2 * M_PI * hz / 44100;
	double ss = 0, sc = 0, cc = 0, ys = 0, yc = 0;
	for (int64 i = from; i < to; i++) {
		double s = sin(w * i), c = cos(w * i);
		ss += s * s;
		sc += s * c;
		cc += c * c;
		ys += samples[i] * s;
		yc += samples[i] * c;
	}
	const double det = ss * cc - sc * sc;
	const double a = (ys * cc - yc * sc) / det, b = (yc * ss - ys * sc) / det;
	double signal = 0, residual = 0;
	for (int64 i = from; i < to; i++) {
		double fit = a * sin(w * i) + b * cos(w * i);
		signal += fit * fit;
		residual += (samples[i] - fit) * (samples[i] - fit);
	}
	return 10 * log10(signal / residual);
}

TEST_F(GameSoundTest, ConvertedPassesKeepTheirToneCleanAndTheirOnsetInPlace)
{
	// Rates in the band resampler's band (34100 to 54100 Hz here) and any other rate, from
	// files at and off the device rate: each gives a clean tone at the asked pitch and starts
	// on the frame a plain copy starts on.
	set_game_sound_rate_band(54100.0f);
	struct Case {
		int32 fileRate;
		float rate;
	} cases[] = {
		{44100, 34100.0f}, {44100, 44600.0f}, {44100, 54100.0f}, {48000, 44100.0f},
		{48000, 54100.0f}, {22050, 50000.0f}, {44100, 88200.0f}, {44100, 11025.0f},
	};
	for (const Case& c : cases) {
		std::string path = folder.Path("tone.wav");
		write_sine(path, 1000.0, c.fileRate / 2, c.fileRate);  // 1 kHz at the natural pitch
		auto sound = Load(path);
		gs_attribute rate = {B_GS_SAMPLING_RATE, 0, c.rate, 0};
		sound->SetAttributes(&rate, 1);
		sound->StartPlaying();
		std::vector<float> left = channel(render(30000), 0);
		int64 start = first_above(left, 0.01f);
		ASSERT_GE(start, 0);
		EXPECT_GT(sine_fit_db(left, 1000.0 * c.rate / 44100, start + 500, start + 8000), 85.0)
			<< c.fileRate << " at " << c.rate;
		sound.reset();
		render(2048);

		// A step from silence to 0.5 at source frame 200 (a plain copy shows where the pass
		// begins): converted, it crosses 0.2 about 0.6 source frames before, wherever the speed
		// puts that moment. The last source frame sounds too, and then the pass ends.
		std::string stepPath = folder.Path("step.wav");
		write_sound(stepPath, 2000, 1, c.fileRate, [](int64 i, int32) {
			return i < 200 ? 0.0f : 0.5f;
		});
		auto copy = Load(stepPath);
		gs_attribute natural = {B_GS_SAMPLING_RATE, 0, 44100.0f * 44100 / c.fileRate, 0};
		copy->SetAttributes(&natural, 1);
		copy->StartPlaying();
		const int64 passStart = first_above(channel(render(4096), 0), 0.2f) - 200;
		copy.reset();
		render(2048);
		auto step = Load(stepPath);
		step->SetAttributes(&rate, 1);
		step->StartPlaying();
		std::vector<float> stepped = channel(render(16384), 0);
		const double speed = c.rate / 44100.0 * c.fileRate / 44100.0;
		EXPECT_NEAR(first_above(stepped, 0.2f), passStart + 199.4 / speed, 1.0)
			<< c.fileRate << " at " << c.rate;
		int64 last = (int64)stepped.size() - 1;
		while (last > 0 && stepped[last] < 0.2f)
			last--;
		EXPECT_NEAR(last, passStart + 1999.6 / speed, 1.0) << c.fileRate << " at " << c.rate;
		EXPECT_FALSE(step->IsPlaying()) << c.fileRate << " at " << c.rate;
		EXPECT_EQ(peak(stepped, 12000, 16384), 0.0f) << c.fileRate << " at " << c.rate;
		step.reset();
		render(2048);
	}
}

TEST_F(GameSoundTest, TheBandKeepsTonesCleanToTheTopAndDropsWhatWouldFoldBack)
{
	// Rates of the instrument's band (34100 to 54100 Hz): tones up to 15 kHz of the source keep
	// their level and come out more than 105 dB clean at any rate of the band; a tone that the
	// top rate lifts past the output's Nyquist frequency is gone, 65 dB down or more, instead
	// of folding back into the audible band.
	set_game_sound_rate_band(54100.0f);
	struct Case {
		float rate;
		double hz;        // the source's tone
		bool folds;       // lifted past 22050 Hz at this rate
	} cases[] = {
		{34100.0f, 1000.0, false}, {44600.0f, 15000.0, false}, {54100.0f, 15000.0, false},
		{54100.0f, 19500.0, true}, {54100.0f, 21000.0, true},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(testing::Message() << c.hz << " Hz at " << c.rate);
		std::string path = folder.Path("tone.wav");
		write_sine(path, c.hz, 44100, 44100, 0.5f);
		auto sound = Load(path);
		gs_attribute rate = {B_GS_SAMPLING_RATE, 0, c.rate, 0};
		sound->SetAttributes(&rate, 1);
		sound->StartPlaying();
		std::vector<float> left = channel(render(20000), 0);
		const int64 from = Latency() + 2000, to = from + 10000;
		if (c.folds) {
			EXPECT_LT(20 * log10(peak(left, from, to) / 0.5), -65.0);
		} else {
			EXPECT_GT(sine_fit_db(left, c.hz * c.rate / 44100, from, to), 105.0);
			EXPECT_NEAR(peak(left, from, to), 0.5f, 0.0005f);
		}
		sound.reset();
		render(2048);
	}
}

TEST_F(GameSoundTest, AConverterTakenMidPassContinuesWithoutAJump)
{
	// A new rate while a pass sounds: from a plain copy to either converter, and from the band
	// resampler (rates the instrument plays) to libsamplerate (88200 Hz). The pass goes on from
	// where it stands in the sound, at the new pitch.
	struct Case {
		float from, to;
	} cases[] = {{44100.0f, 50000.0f}, {44100.0f, 88200.0f}, {50000.0f, 88200.0f}};
	for (const Case& c : cases) {
		std::string path = folder.Path("tone.wav");
		write_sine(path, 1000.0, 88200);
		auto sound = Load(path);
		gs_attribute rate = {B_GS_SAMPLING_RATE, 0, c.from, 0};
		sound->SetAttributes(&rate, 1);
		sound->StartPlaying();
		std::vector<float> joined = channel(render(8000), 0);
		rate.value = c.to;
		sound->SetAttributes(&rate, 1);
		std::vector<float> after = channel(render(20000), 0);
		EXPECT_NEAR(measure_hz(after, 4000, 16000), 1000.0 * c.to / 44100, 0.1)
			<< c.from << " to " << c.to;
		joined.insert(joined.end(), after.begin(), after.end());
		float steepest = 0;
		for (size_t i = 2000; i + 1 < 8000 + 4000; i++)
			steepest = fmaxf(steepest, fabsf(joined[i + 1] - joined[i]));
		// A 2 kHz sine at 0.5 moves at most 0.143 a frame; a converter starting from silence,
		// or 40 source frames skipped, jumps by more.
		EXPECT_LT(steepest, 0.5f * 2 * M_PI * 1000.0 * c.to / 44100 / 44100 * 1.1)
			<< c.from << " to " << c.to;
		sound.reset();
		render(2048);
	}
}

TEST_F(GameSoundTest, GlideReachesItsTargetAfterItsDuration)
{
	std::string path = folder.Path("sine.wav");
	write_sine(path, 441.0, 88200);
	auto sound = Load(path);
	gs_attribute rate = {B_GS_SAMPLING_RATE, 100000, 88200.0f, 0};  // 100 ms up an octave
	sound->SetAttributes(&rate, 1);
	sound->StartPlaying();
	std::vector<float> left = channel(render(20000), 0);
	int64 start = first_above(left, 0.01f);
	ASSERT_GE(start, 0);
	// Rising through the glide, at 882 Hz from 4410 frames after the start on.
	double early = measure_hz(left, start, start + 600);
	double middle = measure_hz(left, start + 2000, start + 2400);
	EXPECT_LT(early, 500.0);
	EXPECT_NEAR(middle, 441.0 * 1.5, 25.0);
	EXPECT_NEAR(measure_hz(left, start + 4500, start + 12000), 882.0, 0.1);
}

// Glides through both converters, retargeted mid-glide, out of the band and back, across a
// restart: pulled in steady 512-frame buffers or in buffers of any other sizes, one voice
// plays the same samples, as it must live (wherever the sound card's buffers fall) and in a
// render.
TEST_F(GameSoundTest, GlidesDoNotDependOnWhereBuffersFall)
{
	set_game_sound_rate_band(54100.0f);
	std::string path = folder.Path("tone.wav");
	write_sine(path, 440.0, 44100);
	struct Command {
		int64 frame;  // after the first
		float rate;
		bigtime_t glide;
		bool start;
	} script[] = {
		{0, 50000.0f, 40000, true},     // up, through the band resampler
		{700, 38000.0f, 25000, false},  // turned back half way
		{2300, 80000.0f, 30000, false}, // out of the band: libsamplerate takes over
		{4100, 47000.0f, 20000, true},  // a restart while converting fades the old pass
		{6000, 44100.0f, 0, false},     // back to the natural speed at once
	};
	const int64 length = 12000;
	auto play = [&](const std::function<int32()>& nextCut) {
		auto sound = Load(path);
		const int64 first = offline_audio_frames() + 1000;
		for (const Command& c : script) {
			const bigtime_t when = llround((double)(first + c.frame) * 1e6 / 44100);
			gs_attribute rate = {B_GS_SAMPLING_RATE, c.glide, c.rate, 0};
			sound->SetAttributes(&rate, 1, when);
			if (c.start)
				sound->StartPlaying(when);
		}
		const int64 from = GameMixer::Default()->FrameOfStamp(llround((double)first * 1e6 / 44100));
		std::vector<float> out;
		while (offline_audio_frames() < from + length) {
			std::vector<float> buffer(2 * (size_t)nextCut());
			offline_audio_render(buffer.data(), (int32)(buffer.size() / 2));
			out.insert(out.end(), buffer.begin(), buffer.end());
		}
		const int64 rendered = offline_audio_frames() - (int64)out.size() / 2;
		out.erase(out.begin(), out.begin() + 2 * (from - rendered));
		out.resize(2 * length);
		sound.reset();
		render(2048);
		return out;
	};
	const std::vector<float> steady = play([] { return 512; });
	ASSERT_GT(peak(steady, 0, (int64)steady.size()), 0.3f);
	std::mt19937 random(17);
	struct Cutting {
		const char* name;
		std::function<int32()> next;
	} cuttings[] = {
		{"1", [] { return 1; }},
		{"17", [] { return 17; }},
		{"256", [] { return 256; }},
		{"1000", [] { return 1000; }},
		{"random", [&] { return 1 + (int32)(random() % 700); }},
	};
	for (const Cutting& cutting : cuttings) {
		const std::vector<float> cut = play(cutting.next);
		double signal = 0, difference = 0;
		int64 differing = 0;
		for (size_t i = 0; i < steady.size(); i++) {
			signal += (double)steady[i] * steady[i];
			difference += ((double)cut[i] - steady[i]) * ((double)cut[i] - steady[i]);
			differing += cut[i] != steady[i];
		}
		EXPECT_EQ(differing, 0) << "buffers of " << cutting.name << ": "
			<< 10 * log10(difference / signal + 1e-300) << " dB";
	}
}

TEST_F(GameSoundTest, CommandsLandAtTheirOwnFrameNotAtABufferBoundary)
{
	std::string path = folder.Path("click.wav");
	write_sound(path, 20, 1, 44100, [](int64, int32) { return 0.8f; });
	auto first = Load(path);
	auto second = Load(path);
	const bigtime_t now = offline_audio_time();
	offline_audio_set_stamp_time(now + 1000);
	first->StartPlaying();
	offline_audio_set_stamp_time(now + 4000);
	second->StartPlaying();
	std::vector<float> left = channel(render(4096), 0);
	int64 a = first_above(left, 0.1f);
	int64 b = first_above(left, 0.1f, a + 20);
	ASSERT_GE(a, 0);
	ASSERT_GE(b, 0);
	EXPECT_NEAR(b - a, 3000 * 44100 / 1e6, 1.0);  // 3 ms apart, within a frame
}

TEST_F(GameSoundTest, RestartFadesTheOldTailInsteadOfCuttingIt)
{
	// Dense patterns restart a sound several times at one moment: the pass that sounded still
	// fades, however many passes began and never sounded in between.
	for (int restarts : {1, 3}) {
		std::string path = folder.Path("sine.wav");
		write_sine(path, 441.0, 44100);
		auto sound = Load(path);
		sound->StartPlaying();
		const bigtime_t now = offline_audio_time();
		// Restart a quarter period in, where the old pass stands at its peak.
		offline_audio_set_stamp_time(now + (bigtime_t)(25 * 1e6 / 44100));
		for (int i = 0; i < restarts; i++)
			sound->StartPlaying();
		std::vector<float> left = channel(render(8192), 0);
		int64 start = first_above(left, 0.0001f) - 1;  // a sine starts with a zero
		ASSERT_GE(start, 0);
		float steepest = 0;
		for (int64 i = start; i < start + 400; i++)
			steepest = fmaxf(steepest, fabsf(left[i + 1] - left[i]));
		// A sine of 441 Hz at 0.5 moves at most 0.031 a frame; a cut would jump by 0.5.
		EXPECT_LT(steepest, 0.08f) << restarts << " restarts";
		// About 2 ms later only the new pass sounds.
		int64 restart = start + 25;
		for (int64 i = restart + 100; i < restart + 400; i++) {
			ASSERT_NEAR(left[i], 0.5f * sinf(2 * M_PI * 441.0 * (i - restart) / 44100), 1e-5)
				<< i << ", " << restarts << " restarts";
		}
		sound.reset();
		render(4096);
	}
}

TEST_F(GameSoundTest, StopAndDestroyWhilePlayingSilenceTheVoice)
{
	std::string path = folder.Path("dc.wav");
	write_sound(path, 44100, 2, 44100, [](int64, int32) { return 0.5f; });
	auto stopped = Load(path);
	auto destroyed = Load(path);
	stopped->StartPlaying();
	destroyed->StartPlaying();
	render(3000);
	stopped->StopPlaying();
	EXPECT_FALSE(stopped->IsPlaying());
	destroyed.reset();
	render(1200);  // the latency plus the fade
	EXPECT_EQ(peak(render(2000), 0, 4000), 0.0f);
	stopped->StartPlaying();
	EXPECT_TRUE(stopped->IsPlaying());
	EXPECT_GT(peak(render(2000), 0, 4000), 0.4f);
}

// What was queued for a stamp or later is taken back: the start never sounds nor leaves its
// voice playing, and the note never goes out; what was due before it, every note-off, and what
// was queued after the drop still happen.
TEST_F(GameSoundTest, DroppingFromAStampTakesBackWhatWasQueuedForLater)
{
	std::string path = folder.Path("click.wav");
	write_sound(path, 20, 1, 44100, [](int64, int32) { return 0.8f; });
	auto early = Load(path);
	auto late = Load(path);
	std::string longPath = folder.Path("long.wav");
	write_sound(longPath, 800, 1, 44100, [](int64, int32) { return 0.05f; });
	auto ringing = Load(longPath);  // its pass ends after its next start was dropped
	std::vector<OfflineMidiEvent> midi(4096);
	const int32 midiBefore = offline_audio_midi(midi.data(), (int32)midi.size());
	GameMixer* mixer = GameMixer::Default();
	const int64 first = offline_audio_frames();
	const bigtime_t now = GameMixer::Default()->StreamTime();
	const uint8 on[3] = {0x90, 60, 100}, off[3] = {0x80, 60, 0}, lateOn[3] = {0x90, 61, 100};
	early->StartPlaying(now + 1000);
	ringing->StartPlaying(now + 1000);
	ringing->StartPlaying(now + 20000);
	midi_send(*GameMixer::Default(), on, 3, now + 1000);
	late->StartPlaying(now + 20000);
	early->SetGain(0.5f, 0, now + 20000);
	midi_send(*GameMixer::Default(), lateOn, 3, now + 20000);
	midi_send(*GameMixer::Default(), off, 3, now + 20000);
	ASSERT_EQ(sound_drop_from(*GameMixer::Default(), now + 10000), B_OK);
	early->StartPlaying(now + 30000);

	std::vector<float> left = channel(render(4096), 0);
	const int64 a = first_above(left, 0.1f);
	const int64 b = first_above(left, 0.1f, a + 20);
	EXPECT_EQ(a, mixer->FrameOfStamp(now + 1000) - first);
	EXPECT_EQ(b, mixer->FrameOfStamp(now + 30000) - first) << "the dropped start sounded";
	EXPECT_FLOAT_EQ(left[b], 0.8f) << "the dropped gain was applied";
	EXPECT_FALSE(late->IsPlaying());
	EXPECT_FALSE(ringing->IsPlaying());
	midi.resize(offline_audio_midi(midi.data(), (int32)midi.size()));
	ASSERT_EQ(midi.size(), (size_t)midiBefore + 2);
	EXPECT_EQ(midi[midiBefore].bytes[0], 0x90);
	EXPECT_EQ(midi[midiBefore + 1].bytes[0], 0x80);
}

// Answers for the mixer at a hit's frame, as the player's gate does from the track store.
struct TestGate final : HitGate {
	KLAPO_NONBLOCKING bool Admit(const GameHitStart& start, GameHit* hit) override
	{
		asked++;
		track = start.track;
		if (admit)
			*hit = give;
		return admit;
	}
	std::atomic<int32> asked{0};
	std::atomic<int32> track{-1};
	bool admit = true;
	GameHit give;
};

// A hit start names its track and step; whether and how it sounds is asked at its frame, not
// when it is sent, and without a gate it sounds as sent (unless sent for a muted track).
TEST_F(GameSoundTest, AHitStartIsDecidedAtItsFrame)
{
	std::string path = folder.Path("click.wav");
	write_sound(path, 20, 1, 44100, [](int64, int32) { return 0.8f; });
	struct Case {
		const char* name;
		bool gate;
		bool sentMuted;
		bool admitAtFrame;  // what the gate says once the frame comes
		float left, right;
	} cases[] = {
		{"no gate", false, false, true, 0.4f, 0.4f},
		{"no gate, sent muted", false, true, true, 0.0f, 0.0f},
		{"admitted, as it stands now", true, false, true, 0.2f, 0.0f},
		{"refused at its frame", true, false, false, 0.0f, 0.0f},
		{"sent muted, unmuted since", true, true, true, 0.2f, 0.0f},
	};
	GameMixer* mixer = GameMixer::Default();
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		TestGate gate;
		gate.give = GameHit{44100.0f, 0, -1.0f, 0.25f};
		if (c.gate)
			mixer->SetHitGate(&gate);
		auto sound = Load(path);
		GameHitStart start;
		start.track = 3;
		start.step = 10;
		start.entry = 1;
		start.sentMuted = c.sentMuted;
		start.hit = GameHit{44100.0f, 0, 0.0f, 0.5f};
		const int64 first = offline_audio_frames();
		const bigtime_t when = GameMixer::Default()->StreamTime() + 1000;
		ASSERT_EQ(sound->StartHit(start, when), B_OK);
		EXPECT_EQ(sound->IsPlaying(), !c.sentMuted);
		EXPECT_EQ(gate.asked.load(), 0) << "asked before its frame";
		gate.admit = c.admitAtFrame;
		std::vector<float> out = render(4096);
		mixer->ClearHitGate(&gate);
		const int64 at = mixer->FrameOfStamp(when) - first;
		EXPECT_FLOAT_EQ(out[2 * at], c.left);
		EXPECT_FLOAT_EQ(out[2 * at + 1], c.right);
		EXPECT_FLOAT_EQ(peak(channel(out, 0), 0, at), 0.0f);
		EXPECT_EQ(gate.asked.load(), c.gate ? 1 : 0);
		if (c.gate) {
			EXPECT_EQ(gate.track.load(), 3);
		}
		EXPECT_FALSE(sound->IsPlaying());
		sound.reset();
		render(2048);
	}
}

TEST_F(GameSoundTest, NonFiniteSamplesBecomeSilence)
{
	std::string path = folder.Path("nan.wav");
	write_sound(path, 300, 2, 44100, [](int64 i, int32 c) {
		if (i % 3 == 0)
			return c == 0 ? NAN : INFINITY;
		return i % 3 == 1 ? -INFINITY : 0.25f;
	});
	auto sound = Load(path);
	sound->StartPlaying();
	std::vector<float> out = render(2048);
	int finite = 0, quarter = 0;
	for (float v : out) {
		finite += std::isfinite(v);
		quarter += v == 0.25f;
	}
	EXPECT_EQ(finite, 4096);
	EXPECT_EQ(quarter, 2 * 100);
}

TEST_F(GameSoundTest, MoreThanTwoChannelsPlayTheirFirstTwo)
{
	std::string path = folder.Path("quad.wav");
	write_sound(path, 4000, 4, 44100, [](int64, int32 c) { return 0.1f * (c + 1); });
	auto sound = Load(path);
	EXPECT_EQ(sound->ChannelCount(), 4);
	sound->StartPlaying();
	std::vector<float> out = render(3000);
	EXPECT_FLOAT_EQ(out[2 * 2000], 0.1f);
	EXPECT_FLOAT_EQ(out[2 * 2000 + 1], 0.2f);
}

TEST_F(GameSoundTest, OperationsOnAFailedSoundDoNothing)
{
	entry_ref ref(folder.Path("missing.wav").c_str());
	BSimpleGameSound sound(&ref);
	EXPECT_NE(sound.InitCheck(), B_OK);
	gs_attribute rate = {B_GS_SAMPLING_RATE, 0, 44600.0f, 0};
	EXPECT_NE(sound.SetAttributes(&rate, 1), B_OK);
	EXPECT_NE(sound.StartPlaying(), B_OK);
	EXPECT_FALSE(sound.IsPlaying());
	EXPECT_EQ(peak(render(2048), 0, 4096), 0.0f);
	BSimpleGameSound null(nullptr);
	EXPECT_NE(null.InitCheck(), B_OK);
}

}  // namespace
