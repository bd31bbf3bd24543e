// Sounds brought to the device's rate as they load: the conversion itself, and what a sound
// at another rate than the device's sounds like at its own pitch.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <EntryRef.h>
#include <SimpleGameSound.h>

#include "GameMixer.h"
#include "SoundFixtures.h"
#include "SoundRate.h"

namespace {

// Signal to residual, in dB, of the samples [from, to) against a sine of `hz` at `rate` fitted
// by least squares (amplitude and phase free); `stride` steps over interleaved channels.
double sine_fit_db(const float* samples, double hz, double rate, int64 from, int64 to,
	int32 stride = 1)
{
	const double w = 2 * M_PI * hz / rate;
	double ss = 0, sc = 0, cc = 0, ys = 0, yc = 0;
	for (int64 i = from; i < to; i++) {
		const double s = sin(w * i), c = cos(w * i), y = samples[i * stride];
		ss += s * s;
		sc += s * c;
		cc += c * c;
		ys += y * s;
		yc += y * c;
	}
	const double det = ss * cc - sc * sc;
	const double a = (ys * cc - yc * sc) / det, b = (yc * ss - ys * sc) / det;
	double signal = 0, residual = 0;
	for (int64 i = from; i < to; i++) {
		const double fit = a * sin(w * i) + b * cos(w * i), y = samples[i * stride];
		signal += fit * fit;
		residual += (y - fit) * (y - fit);
	}
	return 10 * log10(signal / residual);
}

SoundData make_sound(int64 frames, int32 channels, double rate,
	float (*sample)(int64 frame, int32 channel, double rate))
{
	SoundData data;
	data.samples = (float*)malloc(sizeof(float) * frames * channels);
	for (int64 i = 0; i < frames; i++) {
		for (int32 c = 0; c < channels; c++)
			data.samples[i * channels + c] = sample(i, c, rate);
	}
	data.frames = frames;
	data.channels = channels;
	data.fileChannels = channels;
	data.rate = rate;
	return data;
}

TEST(SoundRate, ConvertsCleanlyAndInTimeWithTheOriginal)
{
	// Tones low and high, each channel its own, up and down in rate, between rates in a simple
	// ratio and in none (44056 to 44100, the other converter): the tone keeps its
	// frequency and comes out far cleaner than any converter a hit could afford. A step at
	// 10 ms lands at 10 ms, and the sound lasts as long as before, plus the filter's ring.
	struct Case {
		double from;
		int32 to;
	} cases[] = {{48000, 44100}, {44100, 48000}, {22050, 44100}, {96000, 44100}, {44056, 44100}};
	for (const Case& c : cases) {
		SCOPED_TRACE(testing::Message() << c.from << " to " << c.to);
		const int64 frames = (int64)c.from / 2;
		SoundData tones = make_sound(frames, 2, c.from, [](int64 i, int32 ch, double rate) {
			return 0.5f * (float)sin(2 * M_PI * (ch == 0 ? 1000.0 : 9000.0) * i / rate);
		});
		ASSERT_EQ(convert_sound_rate(tones, c.to), B_OK);
		EXPECT_EQ(tones.rate, c.to);
		EXPECT_EQ(tones.channels, 2);
		EXPECT_EQ(tones.frames, (int64)ceil((frames + 32) * (c.to / c.from)));
		const int64 from = c.to / 10, to = c.to / 10 + 8000;
		EXPECT_GT(sine_fit_db(tones.samples, 1000.0, c.to, from, to, 2), 120.0);
		EXPECT_GT(sine_fit_db(tones.samples + 1, 9000.0, c.to, from, to, 2), 120.0);
		free(tones.samples);

		SoundData step = make_sound(frames, 1, c.from, [](int64 i, int32, double rate) {
			return i < llround(rate / 100) ? 0.0f : 0.5f;
		});
		ASSERT_EQ(convert_sound_rate(step, c.to), B_OK);
		// Half way up lies half a source frame before the step's first frame (read between two
		// frames of a steep edge, to within a tenth of a frame).
		const double expected = (llround(c.from / 100) - 0.5) * c.to / c.from;
		int64 up = 0;
		while (up < step.frames && step.samples[up] < 0.25f)
			up++;
		ASSERT_GT(up, 0);
		const double crossing = up - 1
			+ (0.25 - step.samples[up - 1]) / (step.samples[up] - step.samples[up - 1]);
		EXPECT_NEAR(crossing, expected, 0.1);
		free(step.samples);
	}
}

TEST(SoundRate, RefusesWhatItCannotConvertAndLeavesTheSoundAsItWas)
{
	struct Case {
		int32 rate;
		double fileRate;
		status_t expected;
	} cases[] = {
		{0, 44100, B_BAD_VALUE},
		{kMaxFileRate + 1, 44100, B_BAD_VALUE},
		{44100, 44100, B_OK},                 // nothing to do
		{kMaxFileRate, kMinFileRate, B_NO_MEMORY},  // beyond the decoder's limit once converted
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(testing::Message() << c.fileRate << " to " << c.rate);
		const int64 frames = 60 * (int64)c.fileRate;
		SoundData data = make_sound(frames, 2, c.fileRate, [](int64 i, int32, double) {
			return (float)(i % 7) / 7;
		});
		float* before = data.samples;
		EXPECT_EQ(convert_sound_rate(data, c.rate), c.expected);
		EXPECT_EQ(data.samples, before);
		EXPECT_EQ(data.frames, frames);
		EXPECT_EQ(data.rate, c.fileRate);
		EXPECT_EQ(data.samples[frames * 2 - 1], (float)((frames - 1) % 7) / 7);
		free(data.samples);
	}
}

TEST(SoundRate, ASoundAtAnotherRatePlaysAtItsOwnPitchAsCleanlyAsItWasConverted)
{
	// On the 44.1 kHz device, 48 kHz and 22.05 kHz files at their own pitch: the tone as clean
	// as the load's conversion made it (a converter on every hit reaches some 90 dB), and the
	// sound still tells the file's own rate and length.
	ASSERT_STREQ(GameMixer::Default()->DeviceName(), "offline");
	TempFolder folder;
	render(2048);
	for (int32 fileRate : {48000, 22050}) {
		SCOPED_TRACE(fileRate);
		const std::string path = folder.Path("tone.wav");
		ASSERT_TRUE(write_sine(path, 5000.0, fileRate, fileRate));
		entry_ref ref(path.c_str());
		auto sound = std::make_unique<BSimpleGameSound>(&ref);
		ASSERT_EQ(sound->InitCheck(), B_OK);
		EXPECT_FLOAT_EQ(sound->FrameRate(), (float)fileRate);
		EXPECT_EQ(sound->FrameCount(), fileRate);
		sound->StartPlaying();
		std::vector<float> left = channel(render(30000), 0);
		const int64 start = first_above(left, 0.01f);
		ASSERT_GE(start, 0);
		EXPECT_GT(sine_fit_db(left.data(), 5000.0, 44100, start + 1000, start + 20000), 120.0);
		sound.reset();
		render(2048);
	}
}

}  // namespace
