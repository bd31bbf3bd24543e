// Scenes and the song chain in the session file: a round trip, a session of one scene staying a
// version 1 file, and what arranges the scenes put in range or left out with a note, while a
// broken scene's content refuses the file as a broken track does.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>

#include "SessionFixtures.h"
#include "SessionFormat.h"

using nlohmann::json;

namespace {

const std::string kFolder = "/home/someone/beats";

// The busy session with three scenes (the second current, the third with a sound of its own)
// and a song.
std::unique_ptr<SessionState> SceneSession()
{
	std::unique_ptr<SessionState> state = BusySession(kFolder);
	state->scenes.resize(3);
	for (int32 s = 0; s < 3; s++) {
		for (int32 t = 0; t < kTrackCount; t++) {
			TrackState& track = state->scenes[s].tracks[t];
			track = state->tracks[t];
			track.sound.clear();
			track.position = 0.0f;
			track.zoomed = false;
			track.midiNote = -1;
			if (s != 1) {
				track.hits[s + t] = 1 - track.hits[s + t];
				track.speed = 0.25f * (float)s;
				track.loopRight = (int16)(400 + s);
			}
		}
	}
	state->scenes[2].tracks[4].sound = kFolder + "/kit/other.wav";
	state->currentScene = 1;
	state->chain = {{0, 2}, {1, 1}, {2, 999}, {0, 1}};
	state->loopsSong = true;
	return state;
}

std::unique_ptr<SessionState> Parsed(const std::string& text, std::string* problem)
{
	std::unique_ptr<SessionState> state(new SessionState());
	if (!ParseSession(text, kFolder, state.get(), problem))
		return nullptr;
	return state;
}

TEST(SessionScenes, ScenesAndTheSongReadBackBitForBitAsVersionTwo)
{
	std::unique_ptr<SessionState> state = SceneSession();
	const std::string text = FormatSession(*state, kFolder);
	EXPECT_EQ(json::parse(text)["version"], 2);
	EXPECT_EQ(json::parse(text)["scenes"][2]["tracks"][4]["sound"], "kit/other.wav");
	std::string problem;
	std::unique_ptr<SessionState> back = Parsed(text, &problem);
	ASSERT_NE(back, nullptr) << problem;
	EXPECT_TRUE(SameSession(*state, *back));
	EXPECT_TRUE(back->notes.empty());
	EXPECT_TRUE(FormatSession(*back, kFolder) == text);
	// Each part of it counts as a change.
	const std::vector<std::function<void(SessionState&)>> changes = {
		[](SessionState& s) { s.scenes[0].tracks[3].hits[9] ^= 1; },
		[](SessionState& s) { s.scenes[2].tracks[4].sound.clear(); },
		[](SessionState& s) { s.chain[2].repeats = 3; },
		[](SessionState& s) { s.chain.pop_back(); },
		[](SessionState& s) { s.loopsSong = false; },
		[](SessionState& s) { s.scenes.pop_back(); },
	};
	for (const auto& change : changes) {
		std::unique_ptr<SessionState> changed = SceneSession();
		change(*changed);
		EXPECT_FALSE(SameContent(*changed, *state));
	}
}

// Nothing of the scenes goes into the file of a session that has none beyond the one: it is
// the version 1 file it always was, and a version 2 file of one scene reads as that session.
TEST(SessionScenes, OneSceneWithoutASongStaysAVersionOneFile)
{
	std::unique_ptr<SessionState> busy = BusySession(kFolder);
	const std::string v1 = FormatSession(*busy, kFolder);
	std::unique_ptr<SessionState> one = BusySession(kFolder);
	one->scenes.resize(1);
	one->scenes[0].tracks[0] = one->tracks[0];
	one->scenes[0].tracks[0].sound.clear();
	EXPECT_FALSE(one->HasScenes());
	EXPECT_TRUE(FormatSession(*one, kFolder) == v1);
	const json parsed = json::parse(v1);
	EXPECT_EQ(parsed["version"], 1);
	EXPECT_FALSE(parsed.contains("scenes"));

	json two = json::parse(FormatSession(*SceneSession(), kFolder));
	two["scenes"].erase(2);
	two["scenes"].erase(0);
	two["currentScene"] = 0;
	two["chain"] = json::array();
	two["loopSong"] = false;
	std::string problem;
	std::unique_ptr<SessionState> back = Parsed(two.dump(1), &problem);
	ASSERT_NE(back, nullptr) << problem;
	EXPECT_TRUE(back->scenes.empty());
	EXPECT_TRUE(FormatSession(*back, kFolder) == v1);
}

// A version 1 file that carries scene keys (a hand-edited one) opens as its one scene.
TEST(SessionScenes, AVersionOneFileIgnoresSceneKeys)
{
	json text = json::parse(FormatSession(*SceneSession(), kFolder));
	text["version"] = 1;
	std::string problem;
	std::unique_ptr<SessionState> back = Parsed(text.dump(1), &problem);
	ASSERT_NE(back, nullptr) << problem;
	EXPECT_TRUE(back->scenes.empty());
	EXPECT_TRUE(back->chain.empty());
}

struct Arranged {
	const char* name;
	std::function<void(json&)> change;
	const char* note;  // a part of the note; empty: none
	size_t scenes;
	int16 current;
	std::vector<ChainEntry> chain;
};

TEST(SessionScenes, WhatArrangesTheScenesIsPutInRangeOrLeftOutWithANote)
{
	const std::vector<ChainEntry> chain = {{0, 2}, {1, 1}, {2, 999}, {0, 1}};
	const Arranged cases[] = {
		{"no scenes", [](json& s) { s["scenes"] = json::array(); }, "scenes: not a list", 0, 0, {}},
		{"scenes not a list", [](json& s) { s["scenes"] = 3; }, "scenes: not a list", 0, 0, {}},
		{"17 scenes", [](json& s) { while (s["scenes"].size() < 17) s["scenes"].push_back(s["scenes"][0]); },
			"17 scenes, only the first 16", 16, 1, chain},
		{"current scene 3", [](json& s) { s["currentScene"] = 3; }, "currentScene: 3 is no scene; scene 3", 3, 2, chain},
		{"current scene negative", [](json& s) { s["currentScene"] = -4; }, "currentScene: -4", 3, 0, chain},
		{"current scene huge", [](json& s) { s["currentScene"] = 18446744073709551615ull; }, "currentScene", 3, 2, chain},
		{"current scene text", [](json& s) { s["currentScene"] = "1"; }, "currentScene", 3, 0, chain},
		{"current scene missing", [](json& s) { s.erase("currentScene"); }, "", 3, 0, chain},
		{"entry to scene 3", [](json& s) { s["chain"][1]["scene"] = 3; }, "chain[1]: scene 3 does not exist",
			3, 1, {{0, 2}, {2, 999}, {0, 1}}},
		{"entry to scene -1", [](json& s) { s["chain"][0]["scene"] = -1; }, "chain[0]", 3, 1, {{1, 1}, {2, 999}, {0, 1}}},
		{"entry to a huge scene", [](json& s) { s["chain"][0]["scene"] = 18446744073709551615ull; }, "chain[0]",
			3, 1, {{1, 1}, {2, 999}, {0, 1}}},
		{"entry without scene", [](json& s) { s["chain"][3].erase("scene"); }, "chain[3]: no scene",
			3, 1, {{0, 2}, {1, 1}, {2, 999}}},
		{"entry not an object", [](json& s) { s["chain"][3] = 2; }, "chain[3]", 3, 1, {{0, 2}, {1, 1}, {2, 999}}},
		{"repeats 0", [](json& s) { s["chain"][0]["repeats"] = 0; }, "chain[0].repeats: 0 is not 1 to 999; the entry plays 1 time",
			3, 1, {{0, 1}, {1, 1}, {2, 999}, {0, 1}}},
		{"repeats huge", [](json& s) { s["chain"][0]["repeats"] = 18446744073709551615ull; }, "plays 999 times",
			3, 1, {{0, 999}, {1, 1}, {2, 999}, {0, 1}}},
		{"repeats 1000", [](json& s) { s["chain"][0]["repeats"] = 1000; }, "plays 999 times",
			3, 1, {{0, 999}, {1, 1}, {2, 999}, {0, 1}}},
		{"repeats a fraction", [](json& s) { s["chain"][0]["repeats"] = 2.5; }, "chain[0].repeats",
			3, 1, {{0, 1}, {1, 1}, {2, 999}, {0, 1}}},
		{"repeats missing", [](json& s) { s["chain"][0].erase("repeats"); }, "", 3, 1, {{0, 1}, {1, 1}, {2, 999}, {0, 1}}},
		{"chain not a list", [](json& s) { s["chain"] = "A A B"; }, "chain: not a list", 3, 1, {}},
		{"300 entries", [](json& s) { while (s["chain"].size() < 300) s["chain"].push_back(s["chain"][0]); },
			"only the first 256", 3, 1, {}},
		{"loop song a number", [](json& s) { s["loopSong"] = 1; }, "loopSong", 3, 1, chain},
	};
	const std::string good = FormatSession(*SceneSession(), kFolder);
	for (const Arranged& c : cases) {
		SCOPED_TRACE(c.name);
		json session = json::parse(good);
		c.change(session);
		std::string problem;
		std::unique_ptr<SessionState> back = Parsed(session.dump(1), &problem);
		ASSERT_NE(back, nullptr) << problem;
		if (*c.note == '\0') {
			EXPECT_TRUE(back->notes.empty());
		} else {
			ASSERT_EQ(back->notes.size(), 1u);
			EXPECT_NE(back->notes[0].find(c.note), std::string::npos) << back->notes[0];
		}
		EXPECT_EQ(back->scenes.size(), c.scenes);
		EXPECT_EQ(back->currentScene, c.current);
		if (std::string(c.name) != "300 entries")
			EXPECT_EQ(back->chain, c.chain);
		else
			EXPECT_EQ(back->chain.size(), (size_t)kMaxChainEntries);
		// The tracks are the current scene, whatever it became.
		if (!back->scenes.empty()) {
			EXPECT_EQ(memcmp(back->scenes[(size_t)c.current].tracks[2].hits,
				back->tracks[2].hits, sizeof(back->tracks[2].hits)), 0);
		}
		// What was read writes back and reads again without a note.
		std::unique_ptr<SessionState> again = Parsed(FormatSession(*back, kFolder), &problem);
		ASSERT_NE(again, nullptr) << problem;
		EXPECT_TRUE(SameSession(*again, *back));
		EXPECT_TRUE(again->notes.empty());
	}
}

TEST(SessionScenes, ABrokenScenesContentRefusesTheFileAsABrokenTrackDoes)
{
	const std::pair<std::function<void(json&)>, const char*> cases[] = {
		{[](json& s) { s["scenes"][0] = 4; }, "scenes[0]: must be an object"},
		{[](json& s) { s["scenes"][2].erase("tracks"); }, "scenes[2]: \"tracks\" is missing"},
		{[](json& s) { s["scenes"][2]["tracks"].erase(0); }, "scenes[2].tracks: must be a list of 8"},
		{[](json& s) { s["scenes"][0]["tracks"][3]["events"].erase(0); }, "scenes[0].tracks[3].events"},
		{[](json& s) { s["scenes"][0]["tracks"][3]["hits"].push_back(650); }, "scenes[0].tracks[3].hits["},
		{[](json& s) { s["scenes"][2]["tracks"][1]["speed"] = 2; }, "scenes[2].tracks[1].speed"},
		{[](json& s) { s["scenes"][2]["tracks"][1]["loopLeft"] = 649; }, "scenes[2].tracks[1].loop"},
		{[](json& s) { s["scenes"][2]["tracks"][1]["sound"] = ""; }, "scenes[2].tracks[1].sound"},
		{[](json& s) { s["scenes"][2]["tracks"][1].erase("muted"); }, "\"muted\" is missing"},
	};
	const std::string good = FormatSession(*SceneSession(), kFolder);
	for (const auto& [change, expected] : cases) {
		json session = json::parse(good);
		change(session);
		std::string problem;
		std::unique_ptr<SessionState> state = BusySession(kFolder);
		EXPECT_FALSE(ParseSession(session.dump(1), kFolder, state.get(), &problem)) << expected;
		EXPECT_NE(problem.find(expected), std::string::npos) << expected << ": " << problem;
		EXPECT_TRUE(SameSession(*state, *BusySession(kFolder)));
	}
}

}  // namespace
