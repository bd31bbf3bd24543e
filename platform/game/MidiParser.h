// Turns a MIDI byte stream into messages, one byte at a time, with no allocation: running
// status, real-time bytes (clock, start, stop) in the middle of another message, SysEx of any
// length skipped, and stray data bytes with no status before them dropped. A note-on with
// velocity 0 comes out as a note-off, as senders using running status mean it.
#pragma once

#include <SupportDefs.h>

struct MidiMessage {
	enum Kind : uint8 {
		kNoteOn, kNoteOff, kControlChange, kProgramChange, kSongPosition,
		kClock, kStart, kContinue, kStop
	};

	Kind kind = kClock;
	uint8 channel = 0;  // 0-15, for channel messages
	uint8 data1 = 0;    // note, controller or program
	uint8 data2 = 0;    // velocity or value
	uint16 position = 0;  // kSongPosition: sixteenths from the song's start
};

class MidiParser {
public:
	// Any thread, one stream per parser. True when `byte` completes a message, put in `out`.
	KLAPO_NONBLOCKING bool Feed(uint8 byte, MidiMessage* out)
	{
		if (byte >= 0xf8)
			return RealTime(byte, out);
		if (byte >= 0x80) {
			// A status byte ends whatever came before it, finished or not.
			fStatus = byte;
			fHave = 0;
			fNeed = DataBytes(byte);
			fRunning = byte < 0xf0;
			if (fNeed == 0 && byte >= 0xf0) {
				fStatus = 0;  // tune request, SysEx end, undefined: nothing to report
				fRunning = false;
			}
			return false;
		}
		// A data byte: part of the message under way, or of one more under running status.
		if (fStatus == 0 || fStatus == 0xf0)
			return false;  // no status to belong to, or inside a SysEx
		if (fHave == fNeed) {
			if (!fRunning)
				return false;
			fHave = 0;
		}
		fData[fHave++] = byte;
		if (fHave < fNeed)
			return false;
		const bool complete = Complete(out);
		if (!fRunning)
			fStatus = 0;
		return complete;
	}

private:
	static KLAPO_NONBLOCKING uint8 DataBytes(uint8 status)
	{
		if (status < 0xf0) {
			const uint8 type = status & 0xf0;
			return type == 0xc0 || type == 0xd0 ? 1 : 2;
		}
		switch (status) {
			case 0xf1: case 0xf3: return 1;
			case 0xf2: return 2;
			case 0xf0: return 0xff;  // SysEx: never complete, skipped up to the next status
			default: return 0;
		}
	}

	static KLAPO_NONBLOCKING bool RealTime(uint8 byte, MidiMessage* out)
	{
		switch (byte) {
			case 0xf8: out->kind = MidiMessage::kClock; break;
			case 0xfa: out->kind = MidiMessage::kStart; break;
			case 0xfb: out->kind = MidiMessage::kContinue; break;
			case 0xfc: out->kind = MidiMessage::kStop; break;
			default: return false;  // active sensing, reset, undefined
		}
		out->channel = 0;
		out->data1 = out->data2 = 0;
		out->position = 0;
		return true;
	}

	KLAPO_NONBLOCKING bool Complete(MidiMessage* out) const
	{
		out->channel = fStatus & 0x0f;
		out->data1 = fData[0];
		out->data2 = fNeed > 1 ? fData[1] : 0;
		out->position = 0;
		switch (fStatus & 0xf0) {
			case 0x90:
				out->kind = fData[1] == 0 ? MidiMessage::kNoteOff : MidiMessage::kNoteOn;
				return true;
			case 0x80: out->kind = MidiMessage::kNoteOff; return true;
			case 0xb0: out->kind = MidiMessage::kControlChange; return true;
			case 0xc0: out->kind = MidiMessage::kProgramChange; return true;
			default: break;
		}
		if (fStatus == 0xf2) {
			out->kind = MidiMessage::kSongPosition;
			out->channel = 0;
			out->position = (uint16)(fData[0] | (fData[1] << 7));
			return true;
		}
		return false;  // pressure, pitch bend, quarter frames, song select: not used
	}

	uint8 fStatus = 0;   // 0: none
	bool fRunning = false;  // channel messages: the status stays for the next data bytes
	uint8 fNeed = 0;
	uint8 fHave = 0;
	uint8 fData[2] = {};
};
