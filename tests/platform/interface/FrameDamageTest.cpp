// A window's damage: whatever is added stays covered, however many rectangles come.
#include <gtest/gtest.h>

#include <random>

#include <FrameDamage.h>

namespace {

using display::DamageRect;
using display::FrameDamage;

bool covered(const FrameDamage& damage, int32 x, int32 y)
{
	for (int32 i = 0; i < damage.Count(); i++) {
		const DamageRect& r = damage[i];
		if (x >= r.left && x <= r.right && y >= r.top && y <= r.bottom)
			return true;
	}
	return false;
}

TEST(FrameDamageTest, EveryAddedPixelStaysCoveredWithinSixteenRectangles)
{
	std::mt19937 random(7);
	for (int32 round = 0; round < 50; round++) {
		FrameDamage damage;
		std::vector<DamageRect> added;
		const int32 count = 1 + (int32)(random() % 60);
		for (int32 i = 0; i < count; i++) {
			int32 x = (int32)(random() % 700), y = (int32)(random() % 450);
			// Mostly playhead-like columns and small boxes, now and then a wide one.
			int32 w = random() % 5 == 0 ? (int32)(random() % 300) : (int32)(random() % 3);
			DamageRect r{x, y, x + w, y + (int32)(random() % 50)};
			damage.Add(r);
			added.push_back(r);
		}
		ASSERT_LE(damage.Count(), FrameDamage::kMaxRects);
		for (const DamageRect& r : added) {
			for (int32 y = r.top; y <= r.bottom; y++) {
				for (int32 x = r.left; x <= r.right; x++)
					ASSERT_TRUE(covered(damage, x, y)) << x << "," << y << " in round " << round;
			}
		}
	}
}

TEST(FrameDamageTest, EightPlayheadColumnsStayEightSmallRectangles)
{
	FrameDamage damage;
	for (int32 t = 0; t < 8; t++)
		damage.Add(DamageRect{101 + 80 * t, 1 + 52 * t, 102 + 80 * t, 51 + 52 * t});
	ASSERT_EQ(damage.Count(), 8);
	int64 area = 0;
	for (int32 i = 0; i < damage.Count(); i++)
		area += damage[i].Area();
	EXPECT_EQ(area, 8 * 2 * 51);
	damage.ClipTo(400, 200);  // a smaller framebuffer keeps only what lies on it
	for (int32 i = 0; i < damage.Count(); i++) {
		EXPECT_LE(damage[i].right, 399);
		EXPECT_LE(damage[i].bottom, 199);
	}
	EXPECT_EQ(damage.Count(), 4);
}

TEST(FrameDamageTest, ThePlayheadsOfEightStackedTracksJoinIntoOneNarrowRectangle)
{
	// Each track's old column (with its marker on the frame's top row) and the new line three
	// columns on, as a cursor tick draws them.
	FrameDamage damage;
	for (int32 t = 0; t < 8; t++) {
		damage.Add(DamageRect{300, 53 * t, 300, 53 * t + 51});
		damage.Add(DamageRect{303, 53 * t + 1, 303, 53 * t + 51});
	}
	ASSERT_EQ(damage.Count(), 1);
	EXPECT_TRUE(damage[0].Contains(DamageRect{300, 0, 303, 53 * 7 + 51}));
	EXPECT_LE(damage[0].Area(), 4 * 53 * 8);
}

}  // namespace
