// The MIDI input's parser over hostile streams: each case a byte stream and the messages it
// must give, written as text so that a failure shows what came out.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include <MidiParser.h>

namespace {

std::string Describe(const MidiMessage& m)
{
	char text[48];
	switch (m.kind) {
		case MidiMessage::kNoteOn:
			snprintf(text, sizeof(text), "on%d:%d/%d", m.channel, m.data1, m.data2);
			break;
		case MidiMessage::kNoteOff:
			snprintf(text, sizeof(text), "off%d:%d", m.channel, m.data1);
			break;
		case MidiMessage::kControlChange:
			snprintf(text, sizeof(text), "cc%d:%d=%d", m.channel, m.data1, m.data2);
			break;
		case MidiMessage::kProgramChange:
			snprintf(text, sizeof(text), "pc%d:%d", m.channel, m.data1);
			break;
		case MidiMessage::kSongPosition:
			snprintf(text, sizeof(text), "spp%d", m.position);
			break;
		case MidiMessage::kClock: return "clock";
		case MidiMessage::kStart: return "start";
		case MidiMessage::kContinue: return "continue";
		case MidiMessage::kStop: return "stop";
	}
	return text;
}

std::string Parse(const std::vector<uint8>& bytes)
{
	MidiParser parser;
	std::string said;
	for (uint8 byte : bytes) {
		MidiMessage message;
		if (parser.Feed(byte, &message))
			said += (said.empty() ? "" : " ") + Describe(message);
	}
	return said;
}

struct Case {
	const char* name;
	std::vector<uint8> bytes;
	const char* expected;
};

TEST(MidiParserTest, HostileStreams)
{
	std::vector<uint8> longSysEx = {0xf0};
	for (int i = 0; i < 100000; i++)
		longSysEx.push_back((uint8)(i & 0x7f));
	longSysEx.insert(longSysEx.end(), {0xf7, 0x90, 36, 100});
	const Case cases[] = {
		{"note on and off", {0x90, 36, 100, 0x80, 36, 0}, "on0:36/100 off0:36"},
		{"velocity 0 is a note-off", {0x99, 40, 0}, "off9:40"},
		{"running status", {0x90, 36, 100, 37, 90, 36, 0}, "on0:36/100 on0:37/90 off0:36"},
		{"clock inside a note", {0x90, 0xf8, 36, 0xfa, 100, 0xfc},
			"clock start on0:36/100 stop"},
		{"running status across real-time bytes", {0xb1, 7, 64, 0xf8, 7, 65},
			"cc1:7=64 clock cc1:7=65"},
		{"data with no status", {36, 100, 0x7f, 0x90, 36, 1}, "on0:36/1"},
		{"a status cuts a message short", {0x90, 36, 0x80, 36, 0}, "off0:36"},
		{"SysEx skipped, running status gone", {0x90, 36, 1, 0xf0, 1, 2, 3, 0xf7, 37, 2},
			"on0:36/1"},
		{"SysEx with no end, ended by a status", {0xf0, 1, 2, 0xf8, 3, 0xc2, 5},
			"clock pc2:5"},
		{"long SysEx", longSysEx, "on0:36/100"},
		{"program change running", {0xc0, 1, 2}, "pc0:1 pc0:2"},
		{"song position", {0xf2, 0x10, 0x01, 0x10}, "spp144"},
		{"system common ends running status", {0x90, 36, 1, 0xf6, 37, 2}, "on0:36/1"},
		{"undefined and ignored bytes", {0xf4, 0xf5, 0xf9, 0xfd, 0xfe, 0xff, 0xfb},
			"continue"},
		{"pitch bend and pressure unused", {0xe0, 0, 64, 0xd0, 3, 0xa0, 36, 9, 0x90, 36, 9},
			"on0:36/9"},
		{"quarter frame and song select unused", {0xf1, 5, 0xf3, 2, 0x80, 36, 64},
			"off0:36"},
	};
	for (const Case& c : cases) {
		EXPECT_EQ(Parse(c.bytes), c.expected) << c.name;
	}
}

// Any bytes at all: never a message with a data byte of 128 or more, and always back in step
// after a fresh status.
TEST(MidiParserTest, RecoversAfterAnyGarbage)
{
	uint32 seed = 12345;
	for (int round = 0; round < 2000; round++) {
		MidiParser parser;
		MidiMessage message;
		for (int i = 0; i < 64; i++) {
			seed = seed * 1664525u + 1013904223u;
			if (parser.Feed((uint8)(seed >> 24), &message)) {
				ASSERT_LT(message.data1, 128);
				ASSERT_LT(message.data2, 128);
				ASSERT_LT(message.channel, 16);
			}
		}
		const uint8 note[3] = {0x93, 50, 60};
		bool got = false;
		for (uint8 byte : note)
			got = parser.Feed(byte, &message);
		ASSERT_TRUE(got);
		EXPECT_EQ(Describe(message), "on3:50/60");
	}
}

}  // namespace
