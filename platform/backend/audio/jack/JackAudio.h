// The JACK back end's figures for tests and the report at quit.
#pragma once

#include <SupportDefs.h>

// Any thread. Xruns the server reported for this client so far (0 without a JACK device).
int32 jack_audio_xruns();
