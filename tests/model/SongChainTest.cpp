// The song chain's edits: where an entry goes, what the selection does, and the chain read
// from a file made whole.
#include <gtest/gtest.h>

#include "SongChain.h"

namespace {

using namespace song_chain;

SongChain Chain(std::initializer_list<ChainEntry> entries)
{
	return SongChain(entries);
}

TEST(SongChainTest, AppendGoesAfterTheSelectionAndSelectsTheNewEntry)
{
	SongChain chain;
	int32 selected = 0;
	// A A B C, typed as the keys would: each append after the last.
	for (int32 scene : {0, 0, 1, 2})
		ASSERT_TRUE(Append(&chain, &selected, scene));
	EXPECT_EQ(Describe(chain), "1 1 2 3");
	EXPECT_EQ(selected, 3);
	// With the second entry selected, a new one lands third.
	selected = 1;
	ASSERT_TRUE(Append(&chain, &selected, 3));
	EXPECT_EQ(Describe(chain), "1 1 4 2 3");
	EXPECT_EQ(selected, 2);

	SongChain full(kMaxChainEntries);
	selected = 0;
	EXPECT_FALSE(Append(&full, &selected, 0));
	EXPECT_EQ((int32)full.size(), kMaxChainEntries);
}

TEST(SongChainTest, RepeatsStayWithinTheirBounds)
{
	SongChain chain = Chain({{0, 1}, {1, kMaxRepeats - 1}});
	EXPECT_FALSE(ChangeRepeats(&chain, 0, -1));
	EXPECT_TRUE(ChangeRepeats(&chain, 1, 1));
	EXPECT_FALSE(ChangeRepeats(&chain, 1, 1));
	EXPECT_EQ(chain[1].repeats, kMaxRepeats);
	// No entry there: nothing changes, nothing crashes.
	EXPECT_FALSE(ChangeRepeats(&chain, 2, 1));
	EXPECT_FALSE(ChangeRepeats(&chain, -1, 1));
	EXPECT_EQ(Describe(chain), "1 2x999");
}

TEST(SongChainTest, RemoveAndMoveKeepTheSelectionOnAnEntry)
{
	struct Case {
		const char* what;
		int32 selected;
		int32 move;  // 0: remove
		bool changed;
		const char* chain;
		int32 selectedAfter;
	};
	const Case cases[] = {
		{"remove the first", 0, 0, true, "2 3", 0},
		{"remove the last", 2, 0, true, "1 2", 1},
		{"remove past the end", 3, 0, false, "1 2 3", 3},
		{"move the first later", 0, 1, true, "2 1 3", 1},
		{"move the last later", 2, 1, false, "1 2 3", 2},
		{"move the first earlier", 0, -1, false, "1 2 3", 0},
		{"move the last earlier", 2, -1, true, "1 3 2", 1},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.what);
		SongChain chain = Chain({{0, 1}, {1, 1}, {2, 1}});
		int32 selected = c.selected;
		const bool changed = c.move == 0 ? Remove(&chain, &selected)
			: Move(&chain, &selected, c.move);
		EXPECT_EQ(changed, c.changed);
		EXPECT_EQ(Describe(chain), c.chain);
		EXPECT_EQ(selected, c.selectedAfter);
	}
	SongChain one = Chain({{0, 1}});
	int32 selected = 0;
	EXPECT_TRUE(Remove(&one, &selected));
	EXPECT_TRUE(one.empty());
	EXPECT_EQ(selected, 0);
	EXPECT_FALSE(Remove(&one, &selected));
	EXPECT_FALSE(Select(one, &selected, 1));
}

TEST(SongChainTest, AnEditIsOneStepOfTheHistoryBesideTheTracksEdits)
{
	Track tracks[kTrackCount];
	for (Track& track : tracks)
		track.SetDefaults();
	EditHistory history(tracks);
	SongChain chain;
	bool loops = false;
	int32 selected = 0;
	auto edit = [&](auto change) {
		const SongChain before = chain;
		const bool loopsBefore = loops;
		change();
		history.Record(ChainStep(&chain, &loops, before, loopsBefore));
		return true;
	};
	ASSERT_TRUE(edit([&] { Append(&chain, &selected, 0); }));
	ASSERT_TRUE(edit([&] { Append(&chain, &selected, 1); loops = true; }));
	// A track edit between them stays a step of its own.
	TrackEdit stroke;
	history.Begin(&stroke, 1u);
	tracks[0].hits[3] = 1;
	ASSERT_TRUE(history.Commit(&stroke));
	EXPECT_EQ(history.UndoSteps(), 3);

	HistoryResult result;
	ASSERT_TRUE(history.Undo(&result));
	EXPECT_EQ(result.kind, HistoryStep::kTracks);
	EXPECT_EQ(tracks[0].hits[3], 0);
	ASSERT_TRUE(history.Undo(&result));
	EXPECT_EQ(result.kind, HistoryStep::kChain);
	EXPECT_EQ(Describe(chain), "1");
	EXPECT_FALSE(loops);
	ASSERT_TRUE(history.Undo(&result));
	EXPECT_TRUE(chain.empty());
	ASSERT_TRUE(history.Redo(&result));
	ASSERT_TRUE(history.Redo(&result));
	EXPECT_EQ(Describe(chain), "1 2");
	EXPECT_TRUE(loops);
}

}  // namespace
