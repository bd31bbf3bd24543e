// A count that is shown only once it has held for a while (the peers of a Link session): a
// network that finds and loses a peer many times a second shows one change, not every flap.
//
// Threads: one thread's own (the application's); no locks.
#pragma once

#include <SupportDefs.h>

class SettledCount {
public:
	explicit SettledCount(bigtime_t hold) : fHold(hold) {}

	// Shows `count` at once (joining a session: there is nothing to wait for).
	void Show(int32 count)
	{
		fShown = count;
		fHeld = count;
	}

	// The count is `count` at `now`: true when the shown count changes to it; otherwise
	// `*recheck` is how long from now it must hold still before it is shown (0: nothing
	// pending).
	bool Update(int32 count, bigtime_t now, bigtime_t* recheck)
	{
		*recheck = 0;
		if (count == fShown) {
			fHeld = count;
			return false;
		}
		if (count != fHeld) {
			fHeld = count;
			fSince = now;
		}
		if (now - fSince >= fHold) {
			fShown = count;
			return true;
		}
		*recheck = fHold - (now - fSince);
		return false;
	}

	int32 Shown() const { return fShown; }

private:
	bigtime_t fHold;
	int32 fShown = -1;
	int32 fHeld = -1;
	bigtime_t fSince = 0;
};
