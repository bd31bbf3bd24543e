// Start-up: the track store's defaults, the stored frames, both windows and the player.
#include "Klapo.h"

void Klapo::ReadyToRun()
{
}
