// The real program on a dummy server of the test's own, with a knob bound in its settings file
// to the micropulse slider: control changes into klapo:midi_in set the period (its MIDI clock
// on midi_out comes at the tempo of the slider's position), and a flood of hostile MIDI neither
// stops the program nor holds up its sound.
#include <gtest/gtest.h>

#include <Message.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "JackMidiSender.h"
#include "JackProgram.h"
#include "JackTestServer.h"
#include "PulsePeriod.h"
#include "SoundFixtures.h"
#include "WaitFor.h"

namespace {

using jacktest::JackCapture;
using jacktest::JackMidiSender;
using jacktest::JackServer;
using jacktest::Program;
using jacktest::clock_spacing;
using jacktest::kClock;
using jacktest::kStart;
using jacktest::realtime_after;
using testsupport::WaitFor;

constexpr bigtime_t kWaitLimit = 20000000;
constexpr int32 kRate = 48000;
constexpr int32 kPulsesPerBeat = 3;
// CC 7 on channel 1 moves the micropulse slider (the settings' packing: channel, controller,
// control kind 0, index 0).
constexpr int32 kPulseKnob = 7 << 16;

// Frames from one MIDI clock to the next with the slider at the position a knob value gives.
double ClockFrames(int32 value)
{
	const double position = std::lround(value / 127.0 * 900) / 900.0;
	return (double)period_of_slider((float)position) * kPulsesPerBeat / 24 * kRate / 1e6;
}

class JackMidiLearnTest : public testing::Test {
protected:
	void SetUp() override
	{
		std::string why;
		if (!jacktest::jackd_available(&why))
			GTEST_SKIP() << why;
		setenv("KLAPO_AUDIO", "jack", 1);
		fServer = std::make_unique<JackServer>(kRate, 256, fFolder.Path("jackd.log"));
		ASSERT_TRUE(fServer->Start()) << "jackd -d dummy did not come up";
		BMessage settings(0);
		settings.AddInt32("midiBinding", kPulseKnob);
		std::string bytes((size_t)settings.FlattenedSize(), '\0');
		ASSERT_EQ(settings.Flatten(bytes.data(), (ssize_t)bytes.size()), B_OK);
		std::ofstream(fFolder.Path("KlapoPrefs"), std::ios::binary) << bytes;
	}

	// The program playing (MIDI Start into it, its Start out heard), its clock captured.
	void StartPlaying()
	{
		ASSERT_TRUE(fCapture.Open());
		ASSERT_TRUE(fSender.Open());
		// With the transport followed, the program says when its client is active and its
		// ports can be connected.
		fKlapo = std::make_unique<Program>(std::vector<std::string>{"--jack-transport",
			"--no-connect", "--pulses-per-beat", std::to_string(kPulsesPerBeat)},
			fFolder.Path(), fFolder.Path("stdout.txt"));
		ASSERT_TRUE(fKlapo->Running());
		ASSERT_TRUE(WaitFor([&] {
			return Said().find("jack transport: stopped\n") != std::string::npos;
		}, kWaitLimit)) << Said();
		ASSERT_TRUE(fSender.Connect("klapo:midi_in"));
		ASSERT_TRUE(fCapture.Connect("klapo:out_left", "klapo:midi_out"));
		ASSERT_TRUE(Send({kStart}));
		ASSERT_TRUE(WaitFor([&] {
			return !realtime_after(fCapture.Midi(), kStart, 0).empty();
		}, kWaitLimit));
	}

	std::string Said() const
	{
		std::ifstream in(fFolder.Path("stdout.txt"));
		return std::string((std::istreambuf_iterator<char>(in)),
			std::istreambuf_iterator<char>());
	}

	bool Send(const std::vector<uint8>& bytes)
	{
		fSender.Set(0, fSender.SampleNow(), bytes.data(), (int32)bytes.size());
		fSender.Arm(1);
		return WaitFor([&] { return fSender.Sent() == 1; }, kWaitLimit);
	}

	// The clock out comes `frames` apart (within a frame) over 24 clocks sent from now on.
	bool ClockComesEvery(double frames)
	{
		const int64 from = fCapture.SampleNow();
		return WaitFor([&] {
			return std::abs(clock_spacing(fCapture.Midi(), from, 24) - frames) <= 1.0;
		}, kWaitLimit);
	}

	TempFolder fFolder;
	std::unique_ptr<JackServer> fServer;
	JackCapture fCapture;
	JackMidiSender fSender;
	std::unique_ptr<Program> fKlapo;
};

TEST_F(JackMidiLearnTest, ABoundKnobSetsThePeriodOfTheSlidersPosition)
{
	ASSERT_NO_FATAL_FAILURE(StartPlaying());
	for (int32 value : {64, 100}) {
		ASSERT_TRUE(Send({0xb0, 7, (uint8)value}));
		EXPECT_TRUE(ClockComesEvery(ClockFrames(value)))
			<< clock_spacing(fCapture.Midi(), 0, 24) << " frames, not " << ClockFrames(value);
	}
	// Another channel's CC 7 is another knob, bound to nothing.
	ASSERT_TRUE(Send({0xb1, 7, 20}));
	ASSERT_TRUE(Send({0xb0, 8, 20}));
	EXPECT_TRUE(ClockComesEvery(ClockFrames(100)));
	EXPECT_TRUE(fKlapo->Quit());
	fCapture.Stop();
}

// Some 10,000 events a second for a second: running status, SysEx cut off or of any length,
// data bytes with no status, status bytes with no data, the bound knob among them. The clock out
// goes on all the while and the knob still works after it.
TEST_F(JackMidiLearnTest, AFloodOfHostileMidiNeitherStopsNorHoldsUpTheProgram)
{
	ASSERT_NO_FATAL_FAILURE(StartPlaying());
	std::vector<uint8> longSysEx(3000, 0x11);
	longSysEx.front() = 0xf0;
	fSender.FloodWith({
		{0xb0, 7, 10, 7, 90, 7, 30},       // running status on the bound knob
		{0xf0, 0x7e, 0x01},               // a SysEx that never ends
		{0x40, 0x12, 0x7f},               // data with no status
		{0xb0, 0xb1, 0xc0, 0xe0},         // statuses with no data
		longSysEx,
		{0xf7, 0x07, 0xb0},               // an end with no start, a status cut off
		{0xb0, 21, 127, 0xf8, 22},        // a clock inside a message, an unbound knob
		{0xb5, 99, 1},                    // unbound
	});
	const int64 clocksBefore = (int64)realtime_after(fCapture.Midi(), kClock, 0).size();
	const int64 start = fSender.SampleNow();
	fSender.Flood(54);  // 54 a cycle of 256 frames at 48 kHz: 10,125 a second
	ASSERT_TRUE(WaitFor([&] { return fSender.SampleNow() > start + kRate; }, kWaitLimit));
	fSender.Flood(0);
	EXPECT_GE(fSender.Flooded(), 10000);
	// At 30 the slider is near its short end: dozens of clocks a second kept coming.
	EXPECT_GT((int64)realtime_after(fCapture.Midi(), kClock, 0).size(), clocksBefore + 24);
	ASSERT_TRUE(Send({0xb0, 7, 100}));
	EXPECT_TRUE(ClockComesEvery(ClockFrames(100)));
	EXPECT_TRUE(fKlapo->Quit());
	fCapture.Stop();
}

}  // namespace
