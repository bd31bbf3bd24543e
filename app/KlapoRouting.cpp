// Message routing of the application object and its quit sequence.
#include "Klapo.h"

#include <Message.h>

void Klapo::MessageReceived(BMessage*)
{
}

bool Klapo::QuitRequested()
{
	return true;
}
