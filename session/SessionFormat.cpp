#include "SessionFormat.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

using nlohmann::json;

namespace {

const char* const kFormatName = "klapo-session";
constexpr int32 kValuesPerRow = 10;
// Deeper than any session needs; refused before the parser sees it.
constexpr int32 kMaxDepth = 8;

// ---- Writing

// A float as the JSON number that reads back to the same bits: the shortest text that rounds to
// it when that text also survives the trip through double (the reader's path), else the exact
// double. Whole numbers are written without a fraction.
std::string FloatText(float value)
{
	if (value == std::trunc(value) && std::fabs(value) < 1e15f && !std::signbit(value))
		return std::to_string((long long)value);
	char buffer[64];
	std::to_chars_result result = std::to_chars(buffer, buffer + sizeof(buffer) - 1, value);
	*result.ptr = '\0';
	double parsed = strtod(buffer, nullptr);
	float back = (float)parsed;
	if (memcmp(&back, &value, sizeof(float)) == 0)
		return json(parsed).dump();
	return json((double)value).dump();
}

class Writer {
public:
	void Line(int indent, const std::string& text)
	{
		fText.append(indent * 2, ' ');
		fText += text;
		fText += '\n';
	}

	// "key": [ rows of values ], each row of at most ten.
	template <typename Format>
	void Row(int indent, const char* key, int32 count, Format format, bool last)
	{
		std::string open = "\"" + std::string(key) + "\": [";
		if (count == 0) {
			Line(indent, open + "]" + (last ? "" : ","));
			return;
		}
		Line(indent, open);
		for (int32 start = 0; start < count; start += kValuesPerRow) {
			std::string row;
			for (int32 i = start; i < count && i < start + kValuesPerRow; i++) {
				row += format(i);
				if (i + 1 < count)
					row += i + 1 < start + kValuesPerRow ? ", " : ",";
			}
			Line(indent + 1, row);
		}
		Line(indent, std::string("]") + (last ? "" : ","));
	}

	std::string fText;
};

std::string Key(const char* key, const std::string& value, bool last = false)
{
	return "\"" + std::string(key) + "\": " + value + (last ? "" : ",");
}

std::string SoundText(const std::string& sound, const std::string& folder)
{
	if (sound.empty())
		return "null";
	std::string prefix = folder == "/" ? "/" : folder + "/";
	if (!folder.empty() && sound.size() > prefix.size()
		&& sound.compare(0, prefix.size(), prefix) == 0)
		return json(sound.substr(prefix.size())).dump();
	return json(sound).dump();
}

void WriteTrack(Writer& out, const TrackState& track, const std::string& folder, bool last)
{
	out.Line(2, "{");
	out.Line(3, Key("sound", SoundText(track.sound, folder)));
	out.Line(3, Key("muted", track.muted ? "true" : "false"));
	out.Line(3, Key("zoomed", track.zoomed ? "true" : "false"));
	out.Line(3, Key("lumpiness", std::to_string(track.lumpiness)));
	out.Line(3, Key("freqRange", FloatText(track.freqRange)));
	out.Line(3, Key("glissTime", FloatText(track.glissTime)));
	out.Line(3, Key("speed", FloatText(track.speed)));
	out.Line(3, Key("trackGain", FloatText(track.trackGain)));
	out.Line(3, Key("position", FloatText(track.position)));
	out.Line(3, Key("loopLeft", std::to_string(track.loopLeft)));
	out.Line(3, Key("loopRight", std::to_string(track.loopRight)));

	int32 hitSteps[kStepCount];
	int32 hitCount = 0;
	for (int32 i = 0; i < kStepCount; i++) {
		if (track.hits[i] != 0)
			hitSteps[hitCount++] = i;
	}
	out.Row(3, "hits", hitCount, [&](int32 i) { return std::to_string(hitSteps[i]); }, false);
	const float* curves[] = {track.events, track.pan, track.gain, track.freq};
	const char* names[] = {"events", "pan", "gain", "freq"};
	for (int32 c = 0; c < 4; c++) {
		out.Row(3, names[c], kStepCount, [&](int32 i) { return FloatText(curves[c][i]); },
			c == 3);
	}
	out.Line(2, last ? "}" : "},");
}

// ---- Reading

struct Problem {
	std::string text;
};

[[noreturn]] void Fail(const std::string& where, const std::string& what)
{
	throw Problem{where + ": " + what};
}

const json& Member(const json& object, const char* key, const std::string& where)
{
	auto found = object.find(key);
	if (found == object.end())
		Fail(where, std::string("\"") + key + "\" is missing");
	return *found;
}

std::string Path(const std::string& where, const char* key)
{
	return where.empty() ? std::string(key) : where + "." + key;
}

int64 WholeNumber(const json& value, const std::string& where, int64 low, int64 high)
{
	std::string range = "must be a whole number from " + std::to_string(low) + " to "
		+ std::to_string(high);
	if (!value.is_number_integer())
		Fail(where, range);
	if (value.is_number_unsigned()) {
		if (value.get<uint64>() > (uint64)high)
			Fail(where, range);
		return (int64)value.get<uint64>();
	}
	int64 number = value.get<int64>();
	if (number < low || number > high)
		Fail(where, range);
	return number;
}

// A float in [low, high]; `lowOpen` excludes the low end.
float Number(const json& value, const std::string& where, float low, float high,
	bool lowOpen = false)
{
	if (!value.is_number())
		Fail(where, "must be a number");
	double number = value.get<double>();
	if (!std::isfinite(number))
		Fail(where, "must be a finite number");
	float stored = (float)number;
	if (!std::isfinite(stored) || stored > high || stored < low || (lowOpen && stored <= low)) {
		char range[96];
		snprintf(range, sizeof(range), "must be a number from %g to %g%s", (double)low,
			(double)high, lowOpen ? " (not the first)" : "");
		Fail(where, range);
	}
	return stored;
}

bool Flag(const json& value, const std::string& where)
{
	if (!value.is_boolean())
		Fail(where, "must be true or false");
	return value.get<bool>();
}

void ReadCurve(const json& track, const char* key, const std::string& where, float low,
	float high, float* out)
{
	std::string path = Path(where, key);
	const json& curve = Member(track, key, where);
	if (!curve.is_array() || curve.size() != (size_t)kStepCount)
		Fail(path, "must be a list of " + std::to_string(kStepCount) + " numbers");
	for (int32 i = 0; i < kStepCount; i++)
		out[i] = Number(curve[i], path + "[" + std::to_string(i) + "]", low, high);
}

std::string ReadSound(const json& value, const std::string& where, const std::string& folder)
{
	if (value.is_null())
		return std::string();
	if (!value.is_string() || value.get_ref<const std::string&>().empty())
		Fail(where, "must be a file path or null");
	const std::string& path = value.get_ref<const std::string&>();
	if (path.find('\0') != std::string::npos)
		Fail(where, "must be a file path or null");
	if (path[0] == '/' || folder.empty())
		return path;
	return (folder == "/" ? "/" : folder + "/") + path;
}

void ReadTrack(const json& track, const std::string& where, const std::string& folder,
	TrackState* out)
{
	if (!track.is_object())
		Fail(where, "must be an object");
	out->sound = ReadSound(Member(track, "sound", where), Path(where, "sound"), folder);
	ReadCurve(track, "events", where, 0.0f, 1.0f, out->events);
	ReadCurve(track, "pan", where, -1.0f, 1.0f, out->pan);
	ReadCurve(track, "gain", where, 0.0f, 1.0f, out->gain);
	ReadCurve(track, "freq", where, -1.0f, 1.0f, out->freq);

	std::string hitsPath = Path(where, "hits");
	const json& hits = Member(track, "hits", where);
	if (!hits.is_array())
		Fail(hitsPath, "must be a list of steps");
	memset(out->hits, 0, sizeof(out->hits));
	for (size_t i = 0; i < hits.size(); i++) {
		int64 step = WholeNumber(hits[i], hitsPath + "[" + std::to_string(i) + "]", 0,
			kStepCount - 1);
		out->hits[step] = 1;
	}

	out->loopLeft = (int16)WholeNumber(Member(track, "loopLeft", where),
		Path(where, "loopLeft"), 0, kStepCount - 2);
	out->loopRight = (int16)WholeNumber(Member(track, "loopRight", where),
		Path(where, "loopRight"), 1, kStepCount - 1);
	if (out->loopLeft >= out->loopRight)
		Fail(Path(where, "loopLeft"), "must be less than loopRight");
	out->speed = Number(Member(track, "speed", where), Path(where, "speed"), 0.0f, 1.0f);
	// The playhead's own range: the advance keeps it above -1 and at most the last step.
	out->position = Number(Member(track, "position", where), Path(where, "position"), -1.0f,
		(float)(kStepCount - 1), true);
	out->lumpiness = (int16)WholeNumber(Member(track, "lumpiness", where),
		Path(where, "lumpiness"), 0, 100);
	out->freqRange = Number(Member(track, "freqRange", where), Path(where, "freqRange"), 0.0f,
		kMaxFreqRange);
	out->glissTime = Number(Member(track, "glissTime", where), Path(where, "glissTime"), 0.0f,
		kMaxGlissTime);
	out->trackGain = Number(Member(track, "trackGain", where), Path(where, "trackGain"), 0.0f,
		1.0f);
	out->muted = Flag(Member(track, "muted", where), Path(where, "muted"));
	out->zoomed = Flag(Member(track, "zoomed", where), Path(where, "zoomed"));
}

// The parser's own nesting is bounded before it runs: a file of brackets must not take the
// stack. Returns false with the place of the first bracket too deep.
bool ShallowEnough(const std::string& text, std::string* problem)
{
	int32 depth = 0;
	bool inString = false;
	bool escaped = false;
	int32 line = 1;
	size_t lineStart = 0;
	for (size_t i = 0; i < text.size(); i++) {
		char c = text[i];
		if (c == '\n') {
			line++;
			lineStart = i + 1;
		}
		if (inString) {
			if (escaped)
				escaped = false;
			else if (c == '\\')
				escaped = true;
			else if (c == '"')
				inString = false;
			continue;
		}
		if (c == '"') {
			inString = true;
		} else if (c == '[' || c == '{') {
			if (++depth > kMaxDepth) {
				*problem = "nested too deeply at line " + std::to_string(line) + ", column "
					+ std::to_string(i - lineStart + 1);
				return false;
			}
		} else if (c == ']' || c == '}') {
			depth--;
		}
	}
	return true;
}

// nlohmann's messages start with "[json.exception.parse_error.101] "; the rest is for people.
std::string ParseErrorText(const char* what)
{
	const char* text = strstr(what, "] ");
	return text != nullptr ? std::string(text + 2) : std::string(what);
}

}  // namespace

std::string FormatSession(const SessionState& state, const std::string& folder)
{
	Writer out;
	out.Line(0, "{");
	out.Line(1, Key("format", json(kFormatName).dump()));
	out.Line(1, Key("version", std::to_string(kSessionVersion)));
	out.Line(1, Key("micropulsePeriod", std::to_string(state.microPulsePeriod)));
	out.Line(1, Key("activeTrack", std::to_string(state.activeTrack)));
	out.Line(1, "\"tracks\": [");
	for (int32 t = 0; t < kTrackCount; t++)
		WriteTrack(out, state.tracks[t], folder, t + 1 == kTrackCount);
	out.Line(1, "]");
	out.Line(0, "}");
	return out.fText;
}

bool ParseSession(const std::string& text, const std::string& folder, SessionState* state,
	std::string* problem)
{
	std::string ignored;
	if (problem == nullptr)
		problem = &ignored;
	if (!ShallowEnough(text, problem))
		return false;

	json document;
	try {
		document = json::parse(text);
	} catch (const json::exception& error) {
		*problem = ParseErrorText(error.what());
		return false;
	}

	// Everything is read into a fresh state; the caller's changes only when all of it is good.
	std::unique_ptr<SessionState> fresh(new SessionState());
	try {
		if (!document.is_object())
			Fail("the file", "is not a session (not a JSON object)");
		const json& format = Member(document, "format", "the file");
		if (!format.is_string() || format.get_ref<const std::string&>() != kFormatName)
			Fail("format", std::string("must be \"") + kFormatName + "\"");
		const json& version = Member(document, "version", "the file");
		if (!version.is_number_integer())
			Fail("version", "must be a whole number");
		if (version.is_number_unsigned() ? version.get<uint64>() > (uint64)kSessionVersion
				: version.get<int64>() > kSessionVersion)
			Fail("version", "the session was written by a newer klapo (version "
				+ version.dump() + "; this one reads up to "
				+ std::to_string(kSessionVersion) + ")");
		if (version.get<int64>() < 1)
			Fail("version", "must be 1 or more");
		fresh->microPulsePeriod = WholeNumber(Member(document, "micropulsePeriod", "the file"),
			"micropulsePeriod", 0, kMaxMicroPulsePeriod);
		fresh->activeTrack = (int16)WholeNumber(Member(document, "activeTrack", "the file"),
			"activeTrack", 0, kTrackCount - 1);
		const json& tracks = Member(document, "tracks", "the file");
		if (!tracks.is_array() || tracks.size() != (size_t)kTrackCount)
			Fail("tracks", "must be a list of " + std::to_string(kTrackCount) + " tracks");
		for (int32 t = 0; t < kTrackCount; t++) {
			ReadTrack(tracks[t], "tracks[" + std::to_string(t) + "]", folder,
				&fresh->tracks[t]);
		}
	} catch (const Problem& found) {
		*problem = found.text;
		return false;
	} catch (const json::exception& error) {
		*problem = ParseErrorText(error.what());
		return false;
	}
	*state = *fresh;
	return true;
}
