#include "TapTempo.h"

double TapTempo::Tap(bigtime_t when)
{
	if (fCount > 0 && (when - fTimes[fCount - 1] > kTapRunGap || when < fTimes[fCount - 1]))
		fCount = 0;
	if (fCount == kTapsAveraged) {
		for (int32 i = 1; i < kTapsAveraged; i++)
			fTimes[i - 1] = fTimes[i];
		fCount--;
	}
	fTimes[fCount++] = when;
	if (fCount < 2 || when == fTimes[0])
		return 0;
	// The first and last tap of the run give the average interval of all between them.
	const double interval = (double)(when - fTimes[0]) / (fCount - 1);
	return 60000000.0 / interval;
}
