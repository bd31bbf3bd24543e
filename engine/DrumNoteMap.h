// The General MIDI drum note a sound most likely is, from its file name: a kick on 36, a snare
// on 38, a closed hat on 42, an open hat on 46, and so on, so that a drum synth listening on
// channel 10 plays the kit the tracks hold.
#pragma once

#include <string_view>

#include <SupportDefs.h>

// The note of the sound named `name` (its path or its leaf, any bytes) on track `track`: the
// drum its name says, matched on its words without case and without the extension ("BD01.wav",
// "909 Snare", "hihat_open.aif"); 36 + `track` when the name says none.
int32 drum_note_for(std::string_view name, int32 track);
