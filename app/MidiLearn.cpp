#include "MidiLearn.h"

#include <algorithm>

#include "Track.h"

namespace {

const char* const kOptionNames[] = {
	"lumpiness", "freq. offset range", "gliss time", "speed", "gain"};

}  // namespace

bool IsUsableBinding(const MidiBinding& binding)
{
	if (binding.channel > 15 || binding.number > 127)
		return false;
	switch (binding.control.kind) {
		case MidiControl::kPulse:
			return binding.control.index == 0;
		case MidiControl::kScene:
			return binding.control.index < kMostBoundScenes;
		case MidiControl::kLumpiness:
		case MidiControl::kFreqRange:
		case MidiControl::kGliss:
		case MidiControl::kTrackSpeed:
		case MidiControl::kTrackGain:
		case MidiControl::kMute:
			return binding.control.index < kTrackCount;
		default:
			return false;
	}
}

std::string DescribeControl(const MidiControl& control)
{
	const std::string number = std::to_string(control.index + 1);
	switch (control.kind) {
		case MidiControl::kPulse:
			return "micropulse speed";
		case MidiControl::kScene:
			return "scene " + number;
		case MidiControl::kMute:
			return "track " + number + " mute";
		case MidiControl::kKindCount:
			break;
		default:
			return "track " + number + " "
				+ kOptionNames[control.kind - MidiControl::kLumpiness];
	}
	return "nothing";
}

std::string DescribeKnob(uint8 channel, uint8 number)
{
	return "CC " + std::to_string(number) + " on channel " + std::to_string(channel + 1);
}

void MidiLearn::ToggleLearn()
{
	fMode = fMode == Mode::kOff ? Mode::kLearn : Mode::kOff;
	fPending.reset();
}

void MidiLearn::ToggleForget()
{
	if (fMode == Mode::kLearn)
		fMode = Mode::kForget;
	else if (fMode == Mode::kForget)
		fMode = Mode::kLearn;
	fPending.reset();
}

bool MidiLearn::Touched(const MidiControl& control)
{
	if (fMode == Mode::kLearn) {
		fPending = control;
		return false;
	}
	if (fMode != Mode::kForget)
		return false;
	fMode = Mode::kLearn;
	const size_t before = fBindings.size();
	std::erase_if(fBindings, [&](const MidiBinding& b) { return b.control == control; });
	return fBindings.size() != before;
}

std::optional<MidiControl> MidiLearn::Received(uint8 channel, uint8 number, bool* bound)
{
	*bound = false;
	if (Waiting()) {
		MidiBinding binding{channel, number, *fPending};
		if (!IsUsableBinding(binding))
			return std::nullopt;
		Bind(binding);
		fPending.reset();
		*bound = true;
		return std::nullopt;
	}
	for (const MidiBinding& b : fBindings) {
		if (b.channel == channel && b.number == number)
			return b.control;
	}
	return std::nullopt;
}

bool MidiLearn::Wants(uint8 channel, uint8 number) const
{
	if (Waiting())
		return true;
	return std::any_of(fBindings.begin(), fBindings.end(),
		[&](const MidiBinding& b) { return b.channel == channel && b.number == number; });
}

std::string MidiLearn::TitleText() const
{
	switch (fMode) {
		case Mode::kOff:
			return "";
		case Mode::kForget:
			return " [midi forget]";
		case Mode::kLearn:
			break;
	}
	if (fPending.has_value())
		return " [midi learn: " + DescribeControl(*fPending) + "]";
	return " [midi learn]";
}

void MidiLearn::SetBindings(const std::vector<MidiBinding>& bindings)
{
	fBindings.clear();
	for (const MidiBinding& binding : bindings) {
		if (IsUsableBinding(binding))
			Bind(binding);
	}
}

void MidiLearn::Bind(const MidiBinding& binding)
{
	std::erase_if(fBindings, [&](const MidiBinding& b) {
		return (b.channel == binding.channel && b.number == binding.number)
			|| b.control == binding.control;
	});
	fBindings.push_back(binding);
}
