// Sound-file loading: the open panel, files from the panel, drops and the command line.
#include "Klapo.h"

#include <Message.h>

void Klapo::RefsReceived(BMessage*)
{
}

void Klapo::OpenOpenPanel(int64)
{
}

void Klapo::LoadFile(BMessage*)
{
}
