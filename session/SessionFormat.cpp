#include "SessionFormat.h"

#include <nlohmann/json.hpp>

#include <algorithm>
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

// How many bytes of a well-formed UTF-8 character start at `at` (as JSON takes them: no overlong
// forms, no surrogates, nothing above U+10FFFF); 0 when none does.
size_t Utf8Length(const std::string& text, size_t at)
{
	const unsigned char lead = (unsigned char)text[at];
	if (lead < 0x80)
		return 1;
	size_t length;
	unsigned char low = 0x80, high = 0xBF;  // the range of the byte after the lead
	if (lead >= 0xC2 && lead <= 0xDF) {
		length = 2;
	} else if (lead >= 0xE0 && lead <= 0xEF) {
		length = 3;
		if (lead == 0xE0)
			low = 0xA0;
		else if (lead == 0xED)
			high = 0x9F;
	} else if (lead >= 0xF0 && lead <= 0xF4) {
		length = 4;
		if (lead == 0xF0)
			low = 0x90;
		else if (lead == 0xF4)
			high = 0x8F;
	} else {
		return 0;
	}
	if (text.size() - at < length)
		return 0;
	for (size_t i = 1; i < length; i++) {
		const unsigned char next = (unsigned char)text[at + i];
		if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xBF))
			return 0;
	}
	return length;
}

bool IsUtf8(const std::string& text)
{
	for (size_t at = 0; at < text.size(); ) {
		const size_t length = Utf8Length(text, at);
		if (length == 0)
			return false;
		at += length;
	}
	return true;
}

// A file name is bytes; JSON text is UTF-8. A name that is not UTF-8 is written as
// {"escaped": "..."}: its UTF-8 characters as they are, every other byte and '%' itself as %XX.
std::string EscapedPath(const std::string& path)
{
	static const char kHex[] = "0123456789ABCDEF";
	std::string escaped;
	for (size_t at = 0; at < path.size(); ) {
		const size_t length = Utf8Length(path, at);
		if (length == 0 || path[at] == '%') {
			const unsigned char byte = (unsigned char)path[at];
			escaped += '%';
			escaped += kHex[byte >> 4];
			escaped += kHex[byte & 15];
			at++;
		} else {
			escaped.append(path, at, length);
			at += length;
		}
	}
	return escaped;
}

int HexDigit(char c)
{
	if (c >= '0' && c <= '9')
		return c - '0';
	if (c >= 'A' && c <= 'F')
		return c - 'A' + 10;
	if (c >= 'a' && c <= 'f')
		return c - 'a' + 10;
	return -1;
}

// The bytes of an escaped name; false when a '%' is not followed by two hex digits.
bool UnescapedPath(const std::string& escaped, std::string* path)
{
	path->clear();
	for (size_t at = 0; at < escaped.size(); at++) {
		if (escaped[at] != '%') {
			*path += escaped[at];
			continue;
		}
		if (at + 2 >= escaped.size())
			return false;
		const int high = HexDigit(escaped[at + 1]);
		const int low = HexDigit(escaped[at + 2]);
		if (high < 0 || low < 0)
			return false;
		*path += (char)(high * 16 + low);
		at += 2;
	}
	return true;
}

std::string PathText(const std::string& path)
{
	if (IsUtf8(path))
		return json(path).dump();
	return "{\"escaped\": " + json(EscapedPath(path)).dump() + "}";
}

std::string SoundText(const std::string& sound, const std::string& folder)
{
	if (sound.empty())
		return "null";
	std::string prefix = folder == "/" ? "/" : folder + "/";
	if (!folder.empty() && sound.size() > prefix.size()
		&& sound.compare(0, prefix.size(), prefix) == 0)
		return PathText(sound.substr(prefix.size()));
	return PathText(sound);
}

// A track object at `indent`. A scene's track leaves out what is the session's (playhead, zoom,
// MIDI note); its sound is the scene's own.
void WriteTrack(Writer& out, int indent, const TrackState& track, const std::string& folder,
	bool ofScene, bool last)
{
	const int in = indent + 1;
	out.Line(indent, "{");
	out.Line(in, Key("sound", SoundText(track.sound, folder)));
	out.Line(in, Key("muted", track.muted ? "true" : "false"));
	if (!ofScene)
		out.Line(in, Key("zoomed", track.zoomed ? "true" : "false"));
	out.Line(in, Key("lumpiness", std::to_string(track.lumpiness)));
	out.Line(in, Key("freqRange", FloatText(track.freqRange)));
	out.Line(in, Key("glissTime", FloatText(track.glissTime)));
	out.Line(in, Key("speed", FloatText(track.speed)));
	out.Line(in, Key("trackGain", FloatText(track.trackGain)));
	if (!ofScene)
		out.Line(in, Key("position", FloatText(track.position)));
	out.Line(in, Key("loopLeft", std::to_string(track.loopLeft)));
	out.Line(in, Key("loopRight", std::to_string(track.loopRight)));
	// Only a note other than the sound's name's: sessions of those who send no MIDI stay as
	// they were.
	if (!ofScene && track.midiNote >= 0)
		out.Line(in, Key("midiNote", std::to_string(track.midiNote)));

	int32 hitSteps[kStepCount];
	int32 hitCount = 0;
	for (int32 i = 0; i < kStepCount; i++) {
		if (track.hits[i] != 0)
			hitSteps[hitCount++] = i;
	}
	out.Row(in, "hits", hitCount, [&](int32 i) { return std::to_string(hitSteps[i]); }, false);
	const float* curves[] = {track.events, track.pan, track.gain, track.freq};
	const char* names[] = {"events", "pan", "gain", "freq"};
	for (int32 c = 0; c < 4; c++) {
		out.Row(in, names[c], kStepCount, [&](int32 i) { return FloatText(curves[c][i]); },
			c == 3);
	}
	out.Line(indent, last ? "}" : "},");
}

// The scenes, the current one's index and the song chain (version 2).
void WriteScenes(Writer& out, const SessionState& state, const std::string& folder)
{
	out.Line(1, Key("currentScene", std::to_string(state.currentScene)));
	out.Line(1, Key("loopSong", state.loopsSong ? "true" : "false"));
	if (state.chain.empty()) {
		out.Line(1, Key("chain", "[]"));
	} else {
		out.Line(1, "\"chain\": [");
		for (size_t i = 0; i < state.chain.size(); i++) {
			const ChainEntry& entry = state.chain[i];
			out.Line(2, "{\"scene\": " + std::to_string(entry.scene) + ", \"repeats\": "
				+ std::to_string(entry.repeats) + (i + 1 < state.chain.size() ? "}," : "}"));
		}
		out.Line(1, "],");
	}
	out.Line(1, "\"scenes\": [");
	for (size_t s = 0; s < state.scenes.size(); s++) {
		out.Line(2, "{");
		out.Line(3, "\"tracks\": [");
		for (int32 t = 0; t < kTrackCount; t++)
			WriteTrack(out, 4, state.scenes[s].tracks[t], folder, true, t + 1 == kTrackCount);
		out.Line(3, "]");
		out.Line(2, s + 1 < state.scenes.size() ? "}," : "}");
	}
	out.Line(1, "],");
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
		const uint64 number = value.get<uint64>();
		if (number > (uint64)high || (low > 0 && number < (uint64)low))
			Fail(where, range);
		return (int64)number;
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
	std::string path;
	if (value.is_object()) {
		auto escaped = value.find("escaped");
		if (escaped == value.end() || !escaped->is_string()
			|| !UnescapedPath(escaped->get_ref<const std::string&>(), &path))
			Fail(where, "must be a file path or null");
	} else if (value.is_string()) {
		path = value.get_ref<const std::string&>();
	}
	if (path.empty() || path.find('\0') != std::string::npos)
		Fail(where, "must be a file path or null");
	if (path[0] == '/' || folder.empty())
		return path;
	return (folder == "/" ? "/" : folder + "/") + path;
}

void ReadTrack(const json& track, const std::string& where, const std::string& folder,
	TrackState* out, bool ofScene = false)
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
	out->lumpiness = (int16)WholeNumber(Member(track, "lumpiness", where),
		Path(where, "lumpiness"), 0, 100);
	out->freqRange = Number(Member(track, "freqRange", where), Path(where, "freqRange"), 0.0f,
		kMaxFreqRange);
	out->glissTime = Number(Member(track, "glissTime", where), Path(where, "glissTime"), 0.0f,
		kMaxGlissTime);
	out->trackGain = Number(Member(track, "trackGain", where), Path(where, "trackGain"), 0.0f,
		1.0f);
	out->muted = Flag(Member(track, "muted", where), Path(where, "muted"));
	// A scene's track keeps only its content: the rest is the session's.
	if (ofScene)
		return;
	// The playhead's own range: the advance keeps it above -1 and at most the last step.
	out->position = Number(Member(track, "position", where), Path(where, "position"), -1.0f,
		(float)(kStepCount - 1), true);
	out->zoomed = Flag(Member(track, "zoomed", where), Path(where, "zoomed"));
	// Newer than the other keys: a session without it plays the drums its sounds' names say.
	auto note = track.find("midiNote");
	out->midiNote = note == track.end() ? -1
		: (int16)WholeNumber(*note, Path(where, "midiNote"), 0, 127);
}

// The scenes and the song chain of a version 2 file. A scene's content is checked as a track's
// is; what only arranges the scenes (how many, which is current, the chain) is put in range or
// left out with a note, so that the session still opens.
void ReadScenes(const json& document, const std::string& folder, SessionState* out)
{
	auto scenes = document.find("scenes");
	if (scenes == document.end())
		return;
	if (!scenes->is_array() || scenes->empty()) {
		out->notes.push_back("scenes: not a list of scenes; the session has one scene");
		return;
	}
	size_t count = scenes->size();
	if (count > (size_t)kMaxScenes) {
		out->notes.push_back("scenes: " + std::to_string(count) + " scenes, only the first "
			+ std::to_string(kMaxScenes) + " are kept");
		count = kMaxScenes;
	}
	out->scenes.resize(count);
	for (size_t s = 0; s < count; s++) {
		const std::string where = "scenes[" + std::to_string(s) + "]";
		const json& scene = (*scenes)[s];
		if (!scene.is_object())
			Fail(where, "must be an object");
		const json& tracks = Member(scene, "tracks", where);
		if (!tracks.is_array() || tracks.size() != (size_t)kTrackCount)
			Fail(where + ".tracks", "must be a list of " + std::to_string(kTrackCount)
				+ " tracks");
		for (int32 t = 0; t < kTrackCount; t++) {
			ReadTrack(tracks[t], where + ".tracks[" + std::to_string(t) + "]", folder,
				&out->scenes[s].tracks[t], true);
		}
	}

	const int64 last = (int64)count - 1;
	auto current = document.find("currentScene");
	if (current != document.end()) {
		int64 index = -1;
		if (current->is_number_unsigned())
			index = current->get<uint64>() <= (uint64)last ? (int64)current->get<uint64>() : -1;
		else if (current->is_number_integer())
			index = current->get<int64>();
		const bool inRange = index >= 0 && index <= last;
		out->currentScene = (int16)(inRange ? index
			: current->is_number_integer() && !current->is_number_unsigned() && index < 0 ? 0
			: current->is_number_integer() ? last : 0);
		if (!inRange) {
			out->notes.push_back("currentScene: " + current->dump() + " is no scene; scene "
				+ std::to_string(out->currentScene + 1) + " is current");
		}
	}
	// The tracks are the current scene: its entry keeps only its own sounds.
	SceneState& shown = out->scenes[(size_t)out->currentScene];
	for (int32 t = 0; t < kTrackCount; t++) {
		std::string own = std::move(shown.tracks[t].sound);
		shown.tracks[t] = out->tracks[t];
		shown.tracks[t].sound = std::move(own);
		shown.tracks[t].position = 0.0f;
		shown.tracks[t].zoomed = false;
		shown.tracks[t].midiNote = -1;
	}

	auto loops = document.find("loopSong");
	if (loops != document.end()) {
		if (loops->is_boolean())
			out->loopsSong = loops->get<bool>();
		else
			out->notes.push_back("loopSong: not true or false; the song plays once");
	}
	auto chain = document.find("chain");
	if (chain == document.end())
		return;
	if (!chain->is_array()) {
		out->notes.push_back("chain: not a list; the session has no song");
		return;
	}
	for (size_t i = 0; i < chain->size(); i++) {
		const std::string where = "chain[" + std::to_string(i) + "]";
		if (out->chain.size() == (size_t)kMaxChainEntries) {
			out->notes.push_back("chain: only the first " + std::to_string(kMaxChainEntries)
				+ " entries are kept");
			break;
		}
		const json& entry = (*chain)[i];
		auto scene = entry.is_object() ? entry.find("scene") : entry.end();
		int64 index = -1;
		if (scene != entry.end() && scene->is_number_unsigned())
			index = scene->get<uint64>() <= (uint64)last ? (int64)scene->get<uint64>() : -1;
		else if (scene != entry.end() && scene->is_number_integer())
			index = scene->get<int64>();
		if (index < 0 || index > last) {
			out->notes.push_back(where + ": " + (scene == entry.end() ? std::string("no scene")
				: "scene " + scene->dump() + " does not exist") + "; the entry is left out");
			continue;
		}
		ChainEntry read;
		read.scene = (int32)index;
		auto repeats = entry.find("repeats");
		if (repeats != entry.end()) {
			int64 times = 1;
			if (repeats->is_number_unsigned())
				times = (int64)std::min<uint64>(repeats->get<uint64>(), (uint64)kMaxRepeats + 1);
			else if (repeats->is_number_integer())
				times = repeats->get<int64>();
			read.repeats = (int32)std::clamp<int64>(times, 1, kMaxRepeats);
			if (!repeats->is_number_integer() || times != read.repeats) {
				out->notes.push_back(where + ".repeats: " + repeats->dump() + " is not 1 to "
					+ std::to_string(kMaxRepeats) + "; the entry plays "
					+ std::to_string(read.repeats) + (read.repeats == 1 ? " time" : " times"));
			}
		}
		out->chain.push_back(read);
	}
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

const char* const kNotASession = "is not a klapo session";

std::string FormatSession(const SessionState& state, const std::string& folder)
{
	Writer out;
	out.Line(0, "{");
	out.Line(1, Key("format", json(kFormatName).dump()));
	// A session of one scene without a song stays a version 1 file, as it always was.
	const bool scenes = state.HasScenes();
	out.Line(1, Key("version", scenes ? std::to_string(kSessionVersion) : "1"));
	out.Line(1, Key("micropulsePeriod", std::to_string(state.microPulsePeriod)));
	out.Line(1, Key("activeTrack", std::to_string(state.activeTrack)));
	// Only when on, so that a session without it stays as it was.
	if (state.wholeSteps)
		out.Line(1, Key("wholeSteps", "true"));
	if (state.linkQuantum != kDefaultLinkQuantum)
		out.Line(1, Key("linkQuantum", std::to_string(state.linkQuantum)));
	if (scenes)
		WriteScenes(out, state, folder);
	out.Line(1, "\"tracks\": [");
	for (int32 t = 0; t < kTrackCount; t++)
		WriteTrack(out, 2, state.tracks[t], folder, false, t + 1 == kTrackCount);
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
	// Only text that starts as JSON does is read as JSON: anything else (a sound, a text) is
	// simply not a session, and the parser's place in it would tell nobody anything.
	const size_t first = text.find_first_not_of(" \t\r\n");
	if (first == std::string::npos || (text[first] != '{' && text[first] != '[')) {
		*problem = kNotASession;
		return false;
	}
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
		auto format = document.is_object() ? document.find("format") : document.end();
		if (!document.is_object() || format == document.end() || !format->is_string()
			|| format->get_ref<const std::string&>() != kFormatName)
			throw Problem{kNotASession};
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
		auto wholeSteps = document.find("wholeSteps");
		fresh->wholeSteps = wholeSteps != document.end() && Flag(*wholeSteps, "wholeSteps");
		auto linkQuantum = document.find("linkQuantum");
		if (linkQuantum != document.end())
			fresh->linkQuantum = (int32)WholeNumber(*linkQuantum, "linkQuantum", 1,
				kMostLinkQuantum);
		const json& tracks = Member(document, "tracks", "the file");
		if (!tracks.is_array() || tracks.size() != (size_t)kTrackCount)
			Fail("tracks", "must be a list of " + std::to_string(kTrackCount) + " tracks");
		for (int32 t = 0; t < kTrackCount; t++) {
			ReadTrack(tracks[t], "tracks[" + std::to_string(t) + "]", folder,
				&fresh->tracks[t]);
		}
		if (version.get<int64>() >= 2)
			ReadScenes(document, folder, fresh.get());
		// One scene without a song is the same session as a version 1 file says.
		if (!fresh->HasScenes()) {
			fresh->scenes.clear();
			fresh->currentScene = 0;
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
