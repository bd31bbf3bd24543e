/*
 * Defines the shared origin and prints points (rounded to whole numbers) and rectangles (one
 * decimal) to stdout.
 */
#include <Rect.h>

#include <cstdio>

const BPoint B_ORIGIN(0, 0);

void BPoint::PrintToStream() const
{
	printf("BPoint(x:%.0f, y:%.0f)\n", x, y);
}

void BRect::PrintToStream() const
{
	printf("BRect(l:%.1f, t:%.1f, r:%.1f, b:%.1f)\n", left, top, right, bottom);
}
