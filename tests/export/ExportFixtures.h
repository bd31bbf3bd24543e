// Sessions for the export tests, written on the spot.
#pragma once

#include <SupportDefs.h>

#include "SessionState.h"
#include "SoundFixtures.h"

// Eight tracks drawn at random (hits, pan, gain, frequency, loops, speeds, gains loud enough
// that the mix clips now and then); track 6 is muted and track 7 has no sound.
SessionState RandomSession(const TempFolder& folder, uint32 seed);
