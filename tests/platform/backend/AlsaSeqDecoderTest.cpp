// The ALSA sequencer's events into the MIDI input queue, without a sequencer (none is needed to
// make events): each kind comes out as the message it carries, stamped with its time; SysEx of
// any length, events that carry no MIDI and running status across events do no harm.
#include <gtest/gtest.h>

#include <alsa/asoundlib.h>

#include <vector>

#include "MidiIn.h"
#include "audio/alsa_seq/AlsaSeqDecoder.h"

namespace {

std::vector<MidiInEvent> Queued()
{
	std::vector<MidiInEvent> events;
	MidiInEvent event;
	while (midi_in_pop(&event))
		events.push_back(event);
	return events;
}

snd_seq_event_t Event(snd_seq_event_type_t type)
{
	snd_seq_event_t event;
	snd_seq_ev_clear(&event);
	event.type = type;
	return event;
}

TEST(AlsaSeqDecoderTest, EachEventBecomesItsMessageStampedInFrames)
{
	Queued();
	AlsaSeqDecoder decoder(48000);
	ASSERT_TRUE(decoder.IsValid());

	snd_seq_event_t note = Event(SND_SEQ_EVENT_NOTEON);
	snd_seq_ev_set_noteon(&note, 9, 36, 100);
	snd_seq_event_t silentNote = Event(SND_SEQ_EVENT_NOTEON);
	snd_seq_ev_set_noteon(&silentNote, 9, 36, 0);
	snd_seq_event_t control = Event(SND_SEQ_EVENT_CONTROLLER);
	snd_seq_ev_set_controller(&control, 1, 74, 99);
	snd_seq_event_t sameControl = control;  // would go out under running status
	sameControl.data.control.value = 5;
	snd_seq_event_t clock = Event(SND_SEQ_EVENT_CLOCK);
	snd_seq_event_t start = Event(SND_SEQ_EVENT_START);
	snd_seq_event_t subscribed = Event(SND_SEQ_EVENT_PORT_SUBSCRIBED);
	std::vector<uint8> longSysEx(70000, 0x12);
	longSysEx.front() = 0xf0;
	longSysEx.back() = 0xf7;
	snd_seq_event_t sysex = Event(SND_SEQ_EVENT_SYSEX);
	snd_seq_ev_set_sysex(&sysex, (unsigned int)longSysEx.size(), longSysEx.data());
	// A SysEx cut off: the next event still parses.
	snd_seq_event_t cutSysEx = Event(SND_SEQ_EVENT_SYSEX);
	snd_seq_ev_set_sysex(&cutSysEx, 1000, longSysEx.data());

	const bigtime_t when = 2000000;  // 2 s: frame 96,000 at 48 kHz
	EXPECT_EQ(decoder.Feed(&note, when), 1);
	EXPECT_EQ(decoder.Feed(&silentNote, when), 1);
	EXPECT_EQ(decoder.Feed(&sysex, when), 0);
	EXPECT_EQ(decoder.Feed(&control, when), 1);
	EXPECT_EQ(decoder.Feed(&cutSysEx, when), 0);
	EXPECT_EQ(decoder.Feed(&sameControl, when + 1000), 1);
	EXPECT_EQ(decoder.Feed(&subscribed, when), 0);
	EXPECT_EQ(decoder.Feed(&clock, when), 1);
	EXPECT_EQ(decoder.Feed(&start, when), 1);
	EXPECT_EQ(decoder.Feed(nullptr, when), 0);

	const std::vector<MidiInEvent> events = Queued();
	ASSERT_EQ(events.size(), 6u);
	struct Expected {
		MidiMessage::Kind kind;
		uint8 channel, data1, data2;
	} expected[] = {
		{MidiMessage::kNoteOn, 9, 36, 100}, {MidiMessage::kNoteOff, 9, 36, 0},
		{MidiMessage::kControlChange, 1, 74, 99}, {MidiMessage::kControlChange, 1, 74, 5},
		{MidiMessage::kClock, 0, 0, 0}, {MidiMessage::kStart, 0, 0, 0},
	};
	for (size_t i = 0; i < events.size(); i++) {
		EXPECT_EQ(events[i].message.kind, expected[i].kind) << i;
		EXPECT_EQ(events[i].message.channel, expected[i].channel) << i;
		EXPECT_EQ(events[i].message.data1, expected[i].data1) << i;
		EXPECT_EQ(events[i].message.data2, expected[i].data2) << i;
	}
	EXPECT_EQ(events[0].when, when);
	EXPECT_EQ(events[0].frame, 96000u);
	EXPECT_EQ(events[3].frame, 96048u);
}

}  // namespace
