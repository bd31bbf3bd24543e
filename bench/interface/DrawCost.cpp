// Cost of the track view's full redraw pattern (650 columns of 5 drawing calls on a 752 x 52
// view) and of filling a whole 752 x 468 window, on the headless display. Prints medians.
#include <OS.h>
#include <View.h>
#include <Window.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// Takes a copy, so the caller's order survives the sort. The middle element is the true median for
// an odd count: 301 rounds give index 150, with 150 values on each side. The list must not be
// empty.
double Median(std::vector<double> values)
{
	std::sort(values.begin(), values.end());
	return values[values.size() / 2];
}

}  // namespace

int main()
{
	// The display is chosen through the environment, so this comes before the first window is
	// made.
	setenv("KLAPO_DISPLAY", "headless", 1);
	BWindow* window = new BWindow(BRect(50, 100, 802, 568), "draw cost", B_TITLED_WINDOW,
		B_NOT_RESIZABLE);
	BView* background = new BView(window->Bounds(), "background", B_FOLLOW_ALL_SIDES, B_WILL_DRAW);
	BView* track = new BView(BRect(0, 52, 752, 104), "track", B_FOLLOW_NONE, B_WILL_DRAW);
	window->AddChild(background);
	background->AddChild(track);

	// Curves as a track would hold them.
	std::vector<float> pan(650), gain(650), freq(650);
	std::vector<bool> hits(650);
	for (int s = 0; s < 650; s++) {
		pan[s] = (s % 100) / 50.0f - 1;
		gain[s] = (s % 37) / 37.0f;
		freq[s] = ((s * 7) % 100) / 50.0f - 1;
		// A hit in every third column gives 217 of the 650 columns a fifth line; the others draw
		// four.
		hits[s] = s % 3 == 0;
	}
	const BRect data(101, 1, 751, 51);
	const rgb_color black = {0, 0, 0, 0}, darkBlue = {0, 0, 200, 0}, yellow = {255, 255, 0, 0},
		cyan = {0, 255, 150, 0}, purple = {150, 0, 150, 0};

	const int kRounds = 301;
	std::vector<double> columns, fills;
	// Drawing into a view needs its window locked. The lock is taken once, outside the timed
	// stretches, and is still held for Quit() at the end.
	if (!window->Lock())
		return 1;
	for (int round = 0; round < kRounds; round++) {
		bigtime_t start = system_time();
		for (int s = 0; s < 650; s++) {
			float x = 101 + s;
			track->SetHighColor(black);
			track->StrokeLine(BPoint(x, data.top), BPoint(x, data.bottom));
			if (hits[s]) {
				track->SetHighColor(darkBlue);
				track->StrokeLine(BPoint(x, data.top + 10), BPoint(x, data.bottom - 10));
			}
			// Pan and frequency lie around the middle: -1 gives y = 51, 0 gives 26 and 1 gives 1.
			// Gain rises from y = 51 at 0 to y = 1 at 1.
			BPoint p(x, (float)(51 - (1 + pan[s]) * 25));
			track->SetHighColor(yellow);
			track->StrokeLine(p, p);
			p.y = (float)(51 - gain[s] * 50);
			track->SetHighColor(cyan);
			track->StrokeLine(p, p);
			p.y = (float)(51 - (1 + freq[s]) * 25);
			track->SetHighColor(purple);
			track->StrokeLine(p, p);
		}
		columns.push_back((double)(system_time() - start));

		// The clock starts anew, so the fill is timed apart from the columns. The colour changes
		// each round, so no fill repeats the one before.
		start = system_time();
		background->SetHighColor(round % 2 ? black : darkBlue);
		background->FillRect(background->Bounds());
		fills.push_back((double)(system_time() - start));
	}
	window->Quit();
	printf("column_redraws_us=%.1f window_fill_us=%.1f\n", Median(columns), Median(fills));
	return 0;
}
