#include "Song.h"

#include <chrono>

namespace {

uint32 ClockSeed()
{
	const auto now = std::chrono::system_clock::now().time_since_epoch();
	return (uint32)(std::chrono::duration_cast<std::chrono::microseconds>(now).count()
		& 0xffffffff);
}

}  // namespace

Song::Song() : Song(ClockSeed())
{
}

Song::Song(uint32 seed) : fOwnDraws(seed)
{
	for (Track& track : tracks)
		track.SetDefaults();
}
