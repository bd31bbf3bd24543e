#include "SoundClock.h"

#include <numeric>

#include "GameMixer.h"

bigtime_t sound_time_on_frame(const GameMixer& mixer, bigtime_t time)
{
	// Every `unit` microseconds is a whole number of frames at the device's rate: 10 ms at
	// 44100 Hz, 125 us at 48000 Hz.
	const int64 rate = mixer.Rate();
	const bigtime_t unit = 1000000 / std::gcd<int64>(1000000, rate > 0 ? rate : 1);
	const bigtime_t rest = (time % unit + unit) % unit;
	return rest == 0 ? time : time + (unit - rest);
}
