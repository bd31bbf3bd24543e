// The edit history on its own: what a step costs, the memory bound, merged drags, and the
// refusals that keep an open edit out of an undo.
#include "EditHistory.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <thread>

namespace {

class EditHistoryTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		for (Track& track : tracks)
			track.SetDefaults();
	}

	bool Same(const TrackContent (&a)[kTrackCount])
	{
		for (int32 t = 0; t < kTrackCount; t++) {
			TrackContent now;
			CaptureContent(tracks[t], &now);
			if (memcmp(&now, &a[t], sizeof(now)) != 0)
				return false;
		}
		return true;
	}

	void CaptureAll(TrackContent (&into)[kTrackCount])
	{
		for (int32 t = 0; t < kTrackCount; t++)
			CaptureContent(tracks[t], &into[t]);
	}

	// A stroke as the track view makes it: a few steps of events and their hit flags.
	void Stroke(EditHistory& history, int32 track, int32 first, int32 width, float value)
	{
		TrackEdit edit;
		history.Begin(&edit, 1u << track);
		for (int32 s = first; s < first + width; s++) {
			tracks[track].events[s] = value;
			tracks[track].hits[s] = (s % 3) == 0;
		}
		history.Commit(&edit);
	}

	Track tracks[kTrackCount];
};

TEST_F(EditHistoryTest, AThousandStrokesCostWhatTheyChangedAndStayWithinTheBound)
{
	EditHistory history(tracks);
	TrackContent start[kTrackCount];
	CaptureAll(start);

	constexpr int32 kStrokes = 1000;
	constexpr int32 kWidth = 10;
	for (int32 i = 0; i < kStrokes; i++)
		Stroke(history, i % kTrackCount, (i * 37) % (kStepCount - kWidth), kWidth,
			0.01f * (float)(1 + i % 99));
	EXPECT_EQ(history.UndoSteps(), kStrokes);
	EXPECT_LE(history.Bytes(), EditHistory::kMaxBytes);
	// Ten floats and ten flags a stroke, plus bookkeeping: nowhere near one 650-step array.
	EXPECT_LT(history.Bytes() / kStrokes, 400u) << history.Bytes();
	printf("1000 strokes of %d steps: %zu bytes of history\n", kWidth, history.Bytes());

	for (int32 i = 0; i < kStrokes; i++)
		ASSERT_TRUE(history.Undo(nullptr)) << i;
	EXPECT_FALSE(history.Undo(nullptr));
	EXPECT_TRUE(Same(start));
}

TEST_F(EditHistoryTest, TheOldestStepsGoFirstAndTwoHundredOfTheLargestFit)
{
	// The largest step there is: every array and scalar of every track.
	EditHistory history(tracks);
	TrackEdit edit;
	history.Begin(&edit, kAllTracks);
	for (Track& track : tracks) {
		for (int32 s = 0; s < kStepCapacity; s++) {
			track.hits[s] = 1;
			track.events[s] = track.pan[s] = track.gain[s] = track.freq[s] = 0.75f;
		}
		track.muted = 1;
		track.lumpiness = 3;
		track.freqRange = track.speed = track.trackGain = track.glissTime = 0.25f;
		track.loop.Set(5, 6);
	}
	ASSERT_TRUE(history.Commit(&edit));
	EXPECT_LE(history.Bytes() * 200, EditHistory::kMaxBytes) << history.Bytes();
	printf("the largest step: %zu bytes\n", history.Bytes());

	// Small bounds, to see what goes: a step count, then a byte count.
	struct Bound {
		int32 steps;
		size_t bytes;
		int32 kept;
	};
	for (const Bound& bound : {Bound{5, EditHistory::kMaxBytes, 5}, Bound{1000, 2000, 0}}) {
		SetUp();
		EditHistory small(tracks, bound.steps, bound.bytes);
		for (int32 i = 0; i < 50; i++)
			Stroke(small, 0, i, 10, 1.0f);
		EXPECT_LE(small.Bytes(), bound.bytes);
		if (bound.kept > 0) {
			EXPECT_EQ(small.UndoSteps(), bound.kept);
		}
		// What is kept is the newest: undoing it all leaves the first strokes in place.
		while (small.Undo(nullptr)) {
		}
		EXPECT_EQ(tracks[0].events[0].load(), 1.0f);
		EXPECT_EQ(tracks[0].events[58].load(), 0.0f);
	}
}

TEST_F(EditHistoryTest, EditsWithOneMergeKeyAreOneStepUntilEndMerge)
{
	EditHistory history(tracks);
	auto drag = [&](std::initializer_list<float> values) {
		for (float v : values) {
			TrackEdit edit;
			history.Begin(&edit, 1u << 3, 42);
			tracks[3].speed = v;
			history.Commit(&edit);
		}
	};
	drag({0.6f, 0.7f, 0.8f});
	EXPECT_EQ(history.UndoSteps(), 1);
	history.EndMerge();
	drag({0.9f});
	EXPECT_EQ(history.UndoSteps(), 2);
	ASSERT_TRUE(history.Undo(nullptr));
	EXPECT_EQ(tracks[3].speed.load(), 0.8f);
	ASSERT_TRUE(history.Undo(nullptr));
	EXPECT_EQ(tracks[3].speed.load(), 0.5f);

	// A drag that ends where it started leaves nothing to undo, and a new edit drops redo.
	drag({0.3f, 0.5f});
	EXPECT_EQ(history.UndoSteps(), 0);
	EXPECT_EQ(history.RedoSteps(), 0);
}

// Tempo steps merge as a drag's edits do, but never into a track edit's step of the same key;
// undo and redo report the period of their side, and a step that ends where it began goes.
TEST_F(EditHistoryTest, TempoStepsMergeByKeyAndReportTheirPeriod)
{
	EditHistory history(tracks);
	history.RecordTempo(125000, 125000);  // no change: no step
	EXPECT_EQ(history.UndoSteps(), 0);
	history.RecordTempo(125000, 120000, 7);
	history.RecordTempo(120000, 110000, 7);
	EXPECT_EQ(history.UndoSteps(), 1);
	TrackEdit edit;
	history.Begin(&edit, 1u << 3, 7);
	tracks[3].speed = 0.9f;
	history.Commit(&edit);
	history.RecordTempo(110000, 100000, 7);
	EXPECT_EQ(history.UndoSteps(), 3);

	HistoryResult result;
	ASSERT_TRUE(history.Undo(&result));
	EXPECT_EQ(result.kind, HistoryStep::kTempo);
	EXPECT_EQ(result.period, 110000);
	ASSERT_TRUE(history.Undo(&result));
	EXPECT_EQ(result.kind, HistoryStep::kTracks);
	ASSERT_TRUE(history.Undo(&result));
	EXPECT_EQ(result.period, 125000);
	ASSERT_TRUE(history.Redo(&result));
	EXPECT_EQ(result.period, 110000);

	history.RecordTempo(110000, 90000, 8);
	history.RecordTempo(90000, 110000, 8);  // back where the drag began
	EXPECT_EQ(history.UndoSteps(), 1);
	EXPECT_EQ(history.RedoSteps(), 0);
}

TEST_F(EditHistoryTest, AnOpenEditHoldsUndoBackAndAnEmptyEditRecordsNothing)
{
	EditHistory history(tracks);
	Stroke(history, 1, 10, 5, 0.5f);

	TrackEdit open;
	history.Begin(&open, 1u << 1);
	tracks[1].events[100] = 0.25f;
	EXPECT_FALSE(history.Undo(nullptr));
	ASSERT_TRUE(history.Commit(&open));
	EXPECT_EQ(history.UndoSteps(), 2);

	TrackEdit nothing;
	history.Begin(&nothing, kAllTracks);
	EXPECT_FALSE(history.Commit(&nothing));
	EXPECT_EQ(history.UndoSteps(), 2);

	HistoryResult result;
	ASSERT_TRUE(history.Undo(&result));
	EXPECT_EQ(result.tracks, 1u << 1);
	EXPECT_EQ(tracks[1].events[100].load(), 0.0f);
	EXPECT_EQ(tracks[1].events[10].load(), 0.5f);
}

TEST_F(EditHistoryTest, LoopPointsAreRestoredInOneConsistentWriteWhileRead)
{
	// A reader on another thread, as the sound thread reads them, never sees a loop whose
	// length does not belong to its points.
	EditHistory history(tracks);
	TrackEdit edit;
	history.Begin(&edit, 1u);
	tracks[0].loop.Set(100, 120);
	history.Commit(&edit);

	std::atomic<bool> stop{false};
	std::atomic<int32> torn{0};
	std::thread reader([&] {
		while (!stop.load()) {
			const LoopSpan loop = tracks[0].loop.Get();
			if (loop.loopLength != loop.loopRight - loop.loopLeft)
				torn++;
		}
	});
	for (int32 i = 0; i < 2000; i++) {
		ASSERT_TRUE(history.Undo(nullptr));
		ASSERT_TRUE(history.Redo(nullptr));
	}
	stop = true;
	reader.join();
	EXPECT_EQ(torn.load(), 0);
	EXPECT_EQ(tracks[0].loop.Left(), 100);
	EXPECT_EQ(tracks[0].loop.Right(), 120);
}

}  // namespace
