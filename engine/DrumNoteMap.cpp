#include "DrumNoteMap.h"

#include <string>
#include <vector>

namespace {

// A drum and the words that name it: a whole word of the name (`words`), or a part of the
// name's letters run together (`parts`, only for words too long to turn up by chance).
struct Drum {
	int32 note;
	std::vector<std::string_view> words;
	std::vector<std::string_view> parts;
};

// Checked in order: the first that matches wins, so a rim shot on a snare's name is a rim and
// a tom on a floor is a floor tom.
const Drum kDrums[] = {
	{37, {"rim", "rs", "rimshot", "sidestick", "stick"}, {"rimshot", "sidestick"}},
	{36, {"kick", "kik", "kck", "bd", "kicks"}, {"kick", "bassdrum"}},
	{38, {"snare", "sd", "sn", "snr", "snares"}, {"snare"}},
	{39, {"clap", "cp", "claps", "handclap"}, {"handclap", "clap"}},
	{56, {"cowbell", "cb"}, {"cowbell"}},
	{41, {"floor", "ft"}, {"floortom"}},
	{50, {"ht", "hitom", "hightom"}, {"hightom", "hitom"}},
	{47, {"mt", "midtom"}, {"midtom"}},
	{45, {"tom", "toms", "lt", "lowtom"}, {"lowtom"}},
	{49, {"crash", "cymbal", "cym"}, {"crash", "cymbal"}},
	{51, {"ride"}, {}},
	{55, {"splash"}, {}},
	{52, {"china"}, {}},
	{54, {"tamb", "tambourine"}, {"tambourine"}},
	{70, {"shaker", "shk", "maracas", "maraca"}, {"shaker", "maraca"}},
	{69, {"cabasa"}, {"cabasa"}},
	{63, {"conga", "congas"}, {"conga"}},
	{60, {"bongo", "bongos"}, {"bongo"}},
	{75, {"clave", "claves"}, {"clave"}},
	{76, {"woodblock", "block", "wb"}, {"woodblock"}},
	{81, {"triangle", "tri"}, {"triangle"}},
	{67, {"agogo"}, {"agogo"}},
	{65, {"timbale", "timbales", "timb"}, {"timbale"}},
	{73, {"guiro"}, {"guiro"}},
	{58, {"vibraslap"}, {"vibraslap"}},
};

bool IsLetter(char c)
{
	return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

char Lower(char c)
{
	return c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c;
}

struct NameWords {
	std::vector<std::string> words;  // the runs of ASCII letters, in lower case
	std::string letters;             // the same run together

	bool Has(std::string_view word) const
	{
		for (const std::string& w : words) {
			if (w == word)
				return true;
		}
		return false;
	}

	bool HasPart(std::string_view part) const
	{
		return letters.find(part) != std::string::npos;
	}
};

// The leaf of the path without its extension, cut into words.
NameWords WordsOf(std::string_view name)
{
	const size_t slash = name.rfind('/');
	if (slash != std::string_view::npos)
		name.remove_prefix(slash + 1);
	const size_t dot = name.rfind('.');
	if (dot != std::string_view::npos && dot > 0)
		name = name.substr(0, dot);
	NameWords out;
	std::string word;
	char before = 0;
	for (char c : name) {
		// "HatClosed" is two words, "BD" one.
		const bool camel = c >= 'A' && c <= 'Z' && before >= 'a' && before <= 'z';
		before = c;
		if (IsLetter(c) && !camel) {
			word += Lower(c);
			continue;
		}
		if (camel) {
			if (!word.empty())
				out.words.push_back(word);
			word.assign(1, Lower(c));
			continue;
		}
		if (!word.empty())
			out.words.push_back(word);
		word.clear();
	}
	if (!word.empty())
		out.words.push_back(word);
	for (const std::string& w : out.words)
		out.letters += w;
	return out;
}

// 46 open, 44 pedal, 42 closed, 0 when the name is no hi-hat.
int32 HatNote(const NameWords& name)
{
	if (name.Has("oh") || name.Has("ohh") || name.Has("hho") || name.Has("ophat"))
		return 46;
	if (name.Has("ch") || name.Has("chh") || name.Has("hhc") || name.Has("cht"))
		return 42;
	const bool hat = name.Has("hh") || name.Has("hat") || name.Has("hats") || name.HasPart("hihat")
		|| name.HasPart("openhat") || name.HasPart("closedhat");
	if (!hat)
		return 0;
	if (name.HasPart("open"))
		return 46;
	if (name.HasPart("pedal") || name.Has("ph") || name.Has("foot"))
		return 44;
	return 42;
}

}  // namespace

int32 drum_note_for(std::string_view name, int32 track)
{
	const NameWords words = WordsOf(name);
	if (int32 hat = HatNote(words); hat != 0)
		return hat;
	for (const Drum& drum : kDrums) {
		for (std::string_view word : drum.words) {
			if (words.Has(word))
				return drum.note;
		}
		for (std::string_view part : drum.parts) {
			if (words.HasPart(part))
				return drum.note;
		}
	}
	return 36 + track;
}
