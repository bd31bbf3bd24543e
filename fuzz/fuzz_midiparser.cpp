// libFuzzer target: any bytes into the MIDI input's parser. Every message it gives has data
// bytes below 128 and a channel below 16, and clocks slipped in between any bytes change none
// of the other messages (real-time bytes may come in the middle of anything).
#include <cstdlib>
#include <vector>

#include <MidiParser.h>

namespace {

bool Same(const MidiMessage& a, const MidiMessage& b)
{
	return a.kind == b.kind && a.channel == b.channel && a.data1 == b.data1
		&& a.data2 == b.data2 && a.position == b.position;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	if (size == 0)
		return 0;
	// The first byte says how often a clock is slipped in.
	const size_t every = 1 + data[0] % 7;
	MidiParser plain;
	MidiParser clocked;
	std::vector<MidiMessage> heard;
	std::vector<MidiMessage> heardClocked;
	for (size_t i = 1; i < size; i++) {
		MidiMessage message;
		if (plain.Feed(data[i], &message)) {
			if (message.data1 >= 128 || message.data2 >= 128 || message.channel >= 16)
				abort();
			if (message.kind != MidiMessage::kClock)
				heard.push_back(message);
		}
		if (i % every == 0 && clocked.Feed(0xf8, &message)
			&& message.kind != MidiMessage::kClock)
			abort();
		if (clocked.Feed(data[i], &message) && message.kind != MidiMessage::kClock)
			heardClocked.push_back(message);
	}
	if (heard.size() != heardClocked.size())
		abort();
	for (size_t i = 0; i < heard.size(); i++) {
		if (!Same(heard[i], heardClocked[i]))
			abort();
	}
	return 0;
}
