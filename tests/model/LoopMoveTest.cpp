// Moving the loop points of a bare track: by one step (the bracket keys) and to a dragged
// position. Every move, refused or not, leaves loopLength = loopRight - loopLeft and returns the
// loop as it now is.
#include <gtest/gtest.h>

#include <memory>

#include "PatternEdits.h"

namespace {

enum class Move { LeftIn, LeftOut, RightIn, RightOut, LeftTo, RightTo };

struct Case {
	int16 left, right;
	Move move;
	float position;  // for LeftTo and RightTo
	int16 leftAfter, rightAfter;
};

TEST(LoopMoveTest, KeysKeepTheLoopInsideTheRowAndAtLeastOneStepLong)
{
	const Case cases[] = {
		{0, 649, Move::LeftOut, 0, 0, 649},
		{0, 649, Move::RightOut, 0, 0, 649},
		{0, 649, Move::LeftIn, 0, 1, 649},
		{0, 649, Move::RightIn, 0, 0, 648},
		{300, 301, Move::LeftIn, 0, 300, 301},
		{300, 301, Move::RightIn, 0, 300, 301},
		{300, 301, Move::LeftOut, 0, 299, 301},
		{300, 301, Move::RightOut, 0, 300, 302},
		// A drag takes the pointer's step only on the point's own side of the other point.
		{0, 649, Move::LeftTo, 650, 0, 649},
		{0, 649, Move::LeftTo, 649, 0, 649},
		{0, 649, Move::LeftTo, 648, 648, 649},
		{0, 649, Move::LeftTo, -3, 0, 649},
		{0, 649, Move::RightTo, 650, 0, 649},
		{10, 200, Move::RightTo, 650, 10, 649},
		{0, 649, Move::RightTo, 0, 0, 649},
		{0, 649, Move::RightTo, 1, 0, 1},
		// A fractional position just right of loopLeft would truncate onto it.
		{0, 649, Move::RightTo, 0.5f, 0, 649},
	};
	auto track = std::make_unique<Track>();
	for (const Case& c : cases) {
		SCOPED_TRACE(testing::Message() << "move " << (int)c.move << " at " << c.position
			<< " on " << c.left << ".." << c.right);
		track->loop.Set(c.left, c.right);
		LoopSpan returned{};
		switch (c.move) {
			case Move::LeftIn: returned = pattern_edit::MoveLeftLoopPoint(*track, true); break;
			case Move::LeftOut: returned = pattern_edit::MoveLeftLoopPoint(*track, false); break;
			case Move::RightIn: returned = pattern_edit::MoveRightLoopPoint(*track, true); break;
			case Move::RightOut: returned = pattern_edit::MoveRightLoopPoint(*track, false); break;
			case Move::LeftTo: returned = pattern_edit::MoveLeftLoopPoint(*track, c.position); break;
			case Move::RightTo:
				returned = pattern_edit::MoveRightLoopPoint(*track, c.position);
				break;
		}
		const LoopSpan loop = track->loop.Get();
		EXPECT_EQ(loop.loopLeft, c.leftAfter);
		EXPECT_EQ(loop.loopRight, c.rightAfter);
		EXPECT_EQ(loop.loopLength, c.rightAfter - c.leftAfter);
		EXPECT_EQ(returned.loopLeft, loop.loopLeft);
		EXPECT_EQ(returned.loopRight, loop.loopRight);
		EXPECT_EQ(returned.loopLength, loop.loopLength);
	}
}

}  // namespace
