// The session text: a round trip bit for bit, sound paths relative to the session's folder, and
// a table of hostile files that must each be refused with a reason, changing nothing.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstring>
#include <functional>

#include "SessionFixtures.h"
#include "SessionFormat.h"

using nlohmann::json;

namespace {

const std::string kFolder = "/home/someone/beats";

std::unique_ptr<SessionState> Parsed(const std::string& text, std::string* problem = nullptr)
{
	std::unique_ptr<SessionState> state(new SessionState());
	std::string found;
	if (!ParseSession(text, kFolder, state.get(), &found)) {
		if (problem != nullptr)
			*problem = found;
		return nullptr;
	}
	return state;
}

TEST(SessionFormat, EveryFieldReadsBackBitForBit)
{
	std::unique_ptr<SessionState> busy = BusySession(kFolder);
	std::string text = FormatSession(*busy, kFolder);
	std::string problem;
	std::unique_ptr<SessionState> back = Parsed(text, &problem);
	ASSERT_NE(back, nullptr) << problem;
	EXPECT_TRUE(SameSession(*busy, *back));
	EXPECT_EQ(FormatSession(*back, kFolder), text);
	// The fixture really is away from the start-up state everywhere.
	SessionState fresh;
	EXPECT_FALSE(SameContent(fresh, *back));
	EXPECT_EQ(back->tracks[0].sound, busy->tracks[0].sound);
	EXPECT_TRUE(std::signbit(back->tracks[0].pan[1]));
}

// Floats spread over the curves' whole range, in steps of bit patterns, each read back exactly.
TEST(SessionFormat, FloatsOfEveryMagnitudeReadBackExactly)
{
	const uint32 stride = 4099;
	uint32 bits = 0;
	const uint32 one = 0x3f800000;
	int32 rounds = 0;
	while (bits <= one) {
		std::unique_ptr<SessionState> state(new SessionState());
		for (int32 t = 0; t < kTrackCount; t++) {
			float* curves[] = {state->tracks[t].events, state->tracks[t].pan,
				state->tracks[t].gain, state->tracks[t].freq};
			for (float* curve : curves) {
				for (int32 i = 0; i < kStepCount; i++, bits = bits <= one ? bits + stride : bits) {
					float value;
					uint32 clamped = bits <= one ? bits : one;
					memcpy(&value, &clamped, sizeof(value));
					curve[i] = curve == state->tracks[t].pan && (i & 1) ? -value : value;
				}
			}
		}
		std::unique_ptr<SessionState> back = Parsed(FormatSession(*state, kFolder));
		ASSERT_NE(back, nullptr);
		ASSERT_TRUE(SameSession(*state, *back)) << "round " << rounds;
		rounds++;
	}
	EXPECT_GT(rounds, 10);
}

TEST(SessionFormat, SoundsBelowTheFolderAreRelativeOthersAbsolute)
{
	SessionState state;
	state.tracks[0].sound = kFolder + "/kit/kick.wav";
	state.tracks[1].sound = "/usr/share/sounds/snare.wav";
	state.tracks[2].sound = kFolder + "-other/hat.wav";  // a sibling folder, not below
	json written = json::parse(FormatSession(state, kFolder));
	EXPECT_EQ(written["tracks"][0]["sound"], "kit/kick.wav");
	EXPECT_EQ(written["tracks"][1]["sound"], "/usr/share/sounds/snare.wav");
	EXPECT_EQ(written["tracks"][2]["sound"], kFolder + "-other/hat.wav");
	EXPECT_TRUE(written["tracks"][3]["sound"].is_null());

	// Moved with its folder, the session finds its sounds in the new place.
	SessionState moved;
	ASSERT_TRUE(ParseSession(written.dump(), "/mnt/stick", &moved, nullptr));
	EXPECT_EQ(moved.tracks[0].sound, "/mnt/stick/kit/kick.wav");
	EXPECT_EQ(moved.tracks[1].sound, "/usr/share/sounds/snare.wav");
	EXPECT_TRUE(moved.tracks[3].sound.empty());
}

// What a script may write: other key order, whole numbers for floats, keys of a newer writer.
TEST(SessionFormat, ScriptsMayWriteLooselyWithinTheRules)
{
	json session = json::parse(FormatSession(*BusySession(kFolder), kFolder));
	session["comment"] = "made by a script";
	session["tracks"][4]["futureKnob"] = {1, 2, 3};
	session["tracks"][4]["speed"] = 1;
	session["tracks"][4]["hits"] = {649, 3, 3, 0};
	std::string problem;
	std::unique_ptr<SessionState> back = Parsed(session.dump(), &problem);
	ASSERT_NE(back, nullptr) << problem;
	EXPECT_EQ(back->tracks[4].speed, 1.0f);
	int32 hits = 0;
	for (uint8 hit : back->tracks[4].hits)
		hits += hit;
	EXPECT_EQ(hits, 3);
	EXPECT_TRUE(back->tracks[4].hits[0] && back->tracks[4].hits[3] && back->tracks[4].hits[649]);
}

// A track's MIDI note is written only when one was chosen: a session without it (every older
// one) reads as the drum of its sound's name, and writes out as it came in.
TEST(SessionFormat, AMidiNoteIsKeptOnlyWhereOneWasChosen)
{
	std::unique_ptr<SessionState> busy = BusySession(kFolder);
	json session = json::parse(FormatSession(*busy, kFolder));
	EXPECT_EQ(session["tracks"][4]["midiNote"], 127);
	EXPECT_EQ(session["tracks"][5]["midiNote"], 0);
	for (int32 t : {0, 1, 2, 3, 6, 7})
		EXPECT_FALSE(session["tracks"][t].contains("midiNote")) << t;
	session["tracks"][4].erase("midiNote");
	std::string problem;
	std::unique_ptr<SessionState> back = Parsed(session.dump(1), &problem);
	ASSERT_NE(back, nullptr) << problem;
	EXPECT_EQ(back->tracks[4].midiNote, -1);
	EXPECT_EQ(back->tracks[5].midiNote, 0);
	EXPECT_FALSE(SameContent(*busy, *back));
	SessionState fresh;
	EXPECT_EQ(FormatSession(fresh, kFolder).find("midiNote"), std::string::npos);
}

TEST(SessionFormat, WholeStepLoopsAreWrittenOnlyWhenOn)
{
	std::unique_ptr<SessionState> busy = BusySession(kFolder);
	const std::string off = FormatSession(*busy, kFolder);
	EXPECT_EQ(off.find("wholeSteps"), std::string::npos);
	std::unique_ptr<SessionState> back = Parsed(off);
	ASSERT_NE(back, nullptr);
	EXPECT_FALSE(back->wholeSteps);
	busy->wholeSteps = true;
	const std::string on = FormatSession(*busy, kFolder);
	EXPECT_TRUE(json::parse(on)["wholeSteps"].get<bool>());
	back = Parsed(on);
	ASSERT_NE(back, nullptr);
	EXPECT_TRUE(back->wholeSteps);
	EXPECT_EQ(FormatSession(*back, kFolder), on);
	// Switching it is a change to the session.
	EXPECT_FALSE(SameContent(*back, *BusySession(kFolder)));
	json written = json::parse(on);
	written["wholeSteps"] = false;
	back = Parsed(written.dump(1));
	ASSERT_NE(back, nullptr);
	EXPECT_FALSE(back->wholeSteps);
}

TEST(SessionFormat, TheLinkQuantumIsWrittenOnlyWhenNotFour)
{
	std::unique_ptr<SessionState> busy = BusySession(kFolder);
	const std::string plain = FormatSession(*busy, kFolder);
	EXPECT_EQ(plain.find("linkQuantum"), std::string::npos);
	for (int32 quantum : {1, 3, 16}) {
		busy->linkQuantum = quantum;
		const std::string text = FormatSession(*busy, kFolder);
		EXPECT_EQ(json::parse(text)["linkQuantum"].get<int32>(), quantum);
		std::unique_ptr<SessionState> back = Parsed(text);
		ASSERT_NE(back, nullptr);
		EXPECT_EQ(back->linkQuantum, quantum);
		EXPECT_EQ(FormatSession(*back, kFolder), text);
		EXPECT_FALSE(SameContent(*back, *BusySession(kFolder)));
	}
	// Written as 4 by hand, it reads as the default and is written as a session without it.
	json written = json::parse(plain);
	written["linkQuantum"] = 4;
	std::unique_ptr<SessionState> back = Parsed(written.dump(1));
	ASSERT_NE(back, nullptr);
	EXPECT_EQ(back->linkQuantum, 4);
	EXPECT_EQ(FormatSession(*back, kFolder), plain);
}

struct HostileCase {
	const char* name;
	std::function<void(json&)> change;
	const char* problem;  // a part of the reason given
};

const HostileCase kHostileCases[] = {
	{"newer version", [](json& s) { s["version"] = 3; }, "newer klapo"},
	{"huge version", [](json& s) { s["version"] = 18446744073709551615ull; }, "newer klapo"},
	{"version zero", [](json& s) { s["version"] = 0; }, "version"},
	{"version as text", [](json& s) { s["version"] = "1"; }, "version: must be a whole number"},
	{"other format", [](json& s) { s["format"] = "klapo-settings"; }, "is not a klapo session"},
	{"no format", [](json& s) { s.erase("format"); }, "is not a klapo session"},
	{"not an object", [](json& s) { s = json::array({1, 2}); }, "is not a klapo session"},
	{"seven tracks", [](json& s) { s["tracks"].erase(7); }, "tracks: must be a list of 8"},
	{"track not an object", [](json& s) { s["tracks"][3] = 5; }, "tracks[3]: must be an object"},
	{"period negative", [](json& s) { s["micropulsePeriod"] = -1; }, "micropulsePeriod"},
	{"period too long", [](json& s) { s["micropulsePeriod"] = 1000001; }, "micropulsePeriod"},
	{"active track 8", [](json& s) { s["activeTrack"] = 8; }, "activeTrack"},
	{"short curve", [](json& s) { s["tracks"][2]["pan"].erase(0); }, "tracks[2].pan: must be a list of 650"},
	{"long curve", [](json& s) { s["tracks"][2]["gain"].push_back(0.5); }, "tracks[2].gain: must be a list of 650"},
	{"curve text", [](json& s) { s["tracks"][1]["freq"][9] = "0.5"; }, "tracks[1].freq[9]: must be a number"},
	{"infinite value", [](json& s) { s["tracks"][1]["events"][4] = 1e300; }, "tracks[1].events[4]"},
	{"events above one", [](json& s) { s["tracks"][0]["events"][0] = 1.01; }, "tracks[0].events[0]"},
	{"gain below zero", [](json& s) { s["tracks"][0]["gain"][5] = -0.01; }, "tracks[0].gain[5]"},
	{"loop left negative", [](json& s) { s["tracks"][5]["loopLeft"] = -1; }, "tracks[5].loopLeft"},
	{"loop right 650", [](json& s) { s["tracks"][5]["loopRight"] = 650; }, "tracks[5].loopRight"},
	{"loop left at right", [](json& s) { s["tracks"][5]["loopLeft"] = 300; s["tracks"][5]["loopRight"] = 300; }, "less than loopRight"},
	{"loop fraction", [](json& s) { s["tracks"][5]["loopLeft"] = 2.5; }, "whole number"},
	{"speed above one", [](json& s) { s["tracks"][6]["speed"] = 1.5; }, "tracks[6].speed"},
	{"speed negative", [](json& s) { s["tracks"][6]["speed"] = -0.1; }, "tracks[6].speed"},
	{"track gain above one", [](json& s) { s["tracks"][6]["trackGain"] = 2; }, "tracks[6].trackGain"},
	{"freq range too wide", [](json& s) { s["tracks"][6]["freqRange"] = 10001; }, "tracks[6].freqRange"},
	{"gliss too long", [](json& s) { s["tracks"][6]["glissTime"] = 1e7; }, "tracks[6].glissTime"},
	{"lumpiness 101", [](json& s) { s["tracks"][6]["lumpiness"] = 101; }, "tracks[6].lumpiness"},
	{"position past the row", [](json& s) { s["tracks"][0]["position"] = 649.5; }, "tracks[0].position"},
	{"position at minus one", [](json& s) { s["tracks"][0]["position"] = -1; }, "tracks[0].position"},
	{"hit step 650", [](json& s) { s["tracks"][7]["hits"].push_back(650); }, "tracks[7].hits["},
	{"hit step negative", [](json& s) { s["tracks"][7]["hits"].push_back(-1); }, "tracks[7].hits["},
	{"hits not a list", [](json& s) { s["tracks"][7]["hits"] = 3; }, "tracks[7].hits"},
	{"muted as number", [](json& s) { s["tracks"][7]["muted"] = 1; }, "tracks[7].muted: must be true or false"},
	{"zoomed missing", [](json& s) { s["tracks"][7].erase("zoomed"); }, "\"zoomed\" is missing"},
	{"sound a number", [](json& s) { s["tracks"][7]["sound"] = 7; }, "tracks[7].sound"},
	{"sound empty", [](json& s) { s["tracks"][7]["sound"] = ""; }, "tracks[7].sound"},
	{"sound with NUL", [](json& s) { s["tracks"][7]["sound"] = std::string("a\0b", 3); }, "tracks[7].sound"},
	{"escaped NUL", [](json& s) { s["tracks"][7]["sound"] = {{"escaped", "a%00b"}}; }, "tracks[7].sound"},
	{"escaped empty", [](json& s) { s["tracks"][7]["sound"] = {{"escaped", ""}}; }, "tracks[7].sound"},
	{"escape not hex", [](json& s) { s["tracks"][7]["sound"] = {{"escaped", "caf%G9"}}; }, "tracks[7].sound"},
	{"escape cut short", [](json& s) { s["tracks"][7]["sound"] = {{"escaped", "caf%E"}}; }, "tracks[7].sound"},
	{"escape a number", [](json& s) { s["tracks"][7]["sound"] = {{"escaped", 7}}; }, "tracks[7].sound"},
	{"midi note 128", [](json& s) { s["tracks"][4]["midiNote"] = 128; }, "tracks[4].midiNote: must be a whole number from 0 to 127"},
	{"midi note negative", [](json& s) { s["tracks"][4]["midiNote"] = -1; }, "tracks[4].midiNote"},
	{"midi note as text", [](json& s) { s["tracks"][4]["midiNote"] = "38"; }, "tracks[4].midiNote"},
	{"whole steps as number", [](json& s) { s["wholeSteps"] = 1; }, "wholeSteps: must be true or false"},
	{"link quantum 0", [](json& s) { s["linkQuantum"] = 0; }, "linkQuantum: must be a whole number from 1 to 16"},
	{"link quantum 17", [](json& s) { s["linkQuantum"] = 17; }, "linkQuantum: must be a whole number from 1 to 16"},
	{"link quantum fractional", [](json& s) { s["linkQuantum"] = 3.5; }, "linkQuantum"},
	{"link quantum as text", [](json& s) { s["linkQuantum"] = "3"; }, "linkQuantum"},
	{"link quantum null", [](json& s) { s["linkQuantum"] = nullptr; }, "linkQuantum"},
	{"object without escape", [](json& s) { s["tracks"][7]["sound"] = {{"path", "a"}}; }, "tracks[7].sound"},
};

TEST(SessionFormat, HostileSessionsAreRefusedWithTheirFirstProblem)
{
	const std::string good = FormatSession(*BusySession(kFolder), kFolder);
	for (const HostileCase& hostile : kHostileCases) {
		json session = json::parse(good);
		hostile.change(session);
		std::unique_ptr<SessionState> state = BusySession(kFolder);
		std::string problem;
		EXPECT_FALSE(ParseSession(session.dump(1), kFolder, state.get(), &problem)) << hostile.name;
		EXPECT_NE(problem.find(hostile.problem), std::string::npos)
			<< hostile.name << ": " << problem;
		EXPECT_TRUE(SameSession(*state, *BusySession(kFolder))) << hostile.name << " changed it";
	}
}

TEST(SessionFormat, BrokenJsonNamesItsLineAndColumn)
{
	const std::string good = FormatSession(SessionState(), kFolder);
	// Cut short: every length up to a few hundred bytes, then spread over the rest. (Nothing at
	// all is no JSON: that is simply not a session.)
	for (size_t length = 1; length < good.size(); length += length < 400 ? 1 : 997) {
		std::string problem;
		EXPECT_EQ(Parsed(good.substr(0, length), &problem), nullptr) << length;
		EXPECT_NE(problem.find("line "), std::string::npos) << length << ": " << problem;
	}
	std::string problem;
	EXPECT_EQ(Parsed("{\n  \"format\": \"klapo-session\",\n  \"version\": 1 x\n}", &problem),
		nullptr);
	EXPECT_NE(problem.find("line 3, column"), std::string::npos) << problem;
	EXPECT_EQ(Parsed("{\"format\": NaN}", &problem), nullptr);
	EXPECT_NE(problem.find("line 1"), std::string::npos) << problem;
	EXPECT_EQ(Parsed(std::string(100000, '['), &problem), nullptr);
	EXPECT_NE(problem.find("nested too deeply at line 1, column 9"), std::string::npos)
		<< problem;
}

// File names are bytes. Each is written as it is when it is UTF-8 (so that sessions of such
// names stay as they were) and escaped when not, and reads back to the same bytes.
TEST(SessionFormat, AnyFileNameReadsBackToTheSameBytes)
{
	struct Case {
		std::string sound;
		std::string written;  // what the session holds for it
	};
	const Case cases[] = {
		{kFolder + "/kit/caf\xC3\xA9.wav", "\"kit/caf\xC3\xA9.wav\""},
		{kFolder + "/100%.wav", "\"100%.wav\""},
		{kFolder + "/caf\xE9.wav", "{\"escaped\": \"caf%E9.wav\"}"},
		{"/old disk/caf\xE9 100%.wav", "{\"escaped\": \"/old disk/caf%E9 100%25.wav\"}"},
		{"/x/\x80\xBF\xFF\xFE", "{\"escaped\": \"/x/%80%BF%FF%FE\"}"},
		{"/x/cut\xC3", "{\"escaped\": \"/x/cut%C3\"}"},
		{"/x/overlong\xC0\xAF", "{\"escaped\": \"/x/overlong%C0%AF\"}"},
		{"/x/surrogate\xED\xA0\x80", "{\"escaped\": \"/x/surrogate%ED%A0%80\"}"},
		{"/x/beyond\xF4\x90\x80\x80", "{\"escaped\": \"/x/beyond%F4%90%80%80\"}"},
		{"/x/\xE6\x97\xA5 \xE9 \xF0\x9F\x8E\xB5", "{\"escaped\": \"/x/\xE6\x97\xA5 %E9 \xF0\x9F\x8E\xB5\"}"},
		{"/x/tab\tquote\"\xE9", "{\"escaped\": \"/x/tab\\tquote\\\"%E9\"}"},
	};
	for (const Case& test : cases) {
		std::unique_ptr<SessionState> state(new SessionState());
		state->tracks[2].sound = test.sound;
		std::string text;
		ASSERT_NO_THROW(text = FormatSession(*state, kFolder)) << test.written;
		EXPECT_NE(text.find("\"sound\": " + test.written + ","), std::string::npos)
			<< test.written << "\n" << text.substr(0, 400);
		std::string problem;
		std::unique_ptr<SessionState> back = Parsed(text, &problem);
		ASSERT_NE(back, nullptr) << test.written << ": " << problem;
		EXPECT_EQ(back->tracks[2].sound, test.sound);
		EXPECT_EQ(FormatSession(*back, kFolder), text);
	}
	// Below a folder whose own name is not UTF-8, the rest is relative as always.
	const std::string latin = "/home/ren\xE9/beats";
	std::unique_ptr<SessionState> state(new SessionState());
	state->tracks[0].sound = latin + "/kick.wav";
	const std::string text = FormatSession(*state, latin);
	EXPECT_NE(text.find("\"sound\": \"kick.wav\""), std::string::npos);
	std::string problem;
	ASSERT_TRUE(ParseSession(text, latin, state.get(), &problem)) << problem;
	EXPECT_EQ(state->tracks[0].sound, latin + "/kick.wav");
}

TEST(SessionFormat, TextThatIsNoSessionSaysSoWithoutAPlaceInIt)
{
	std::string wav("RIFF\x24\x00\x00\x00WAVEfmt [[[[{{{{", 24);
	wav += std::string(100, '[');
	const std::string cases[] = {
		wav,
		"",
		" \n\t",
		"hello, this is a text file\n",
		std::string("\xE9\xFF\x00\x01", 4),
		"[1, 2]",
		"{\"a\": 1}",
		"{\"format\": 7, \"version\": 1}",
		"{\"format\": \"klapo-settings\", \"version\": 1}",
	};
	for (const std::string& text : cases) {
		std::string problem;
		EXPECT_EQ(Parsed(text, &problem), nullptr) << text;
		EXPECT_EQ(problem, kNotASession) << text;
	}
}

}  // namespace
