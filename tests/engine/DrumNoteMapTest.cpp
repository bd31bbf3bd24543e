// The drum note a sound's file name says: the usual words and abbreviations of sample packs,
// any case, any separators, digits and extension, and 36 + track for a name that says none.
#include <gtest/gtest.h>

#include <string>

#include "DrumNoteMap.h"

namespace {

struct NameCase {
	const char* name;
	int32 track;
	int32 note;
};

const NameCase kNames[] = {
	{"kick.wav", 5, 36},
	{"/home/someone/kits/909/BD0010.WAV", 0, 36},
	{"Kick_Deep 02.aif", 3, 36},
	{"808-kik.flac", 1, 36},
	{"snare.wav", 0, 38},
	{"SD0025.wav", 4, 38},
	{"tight_snare_01.wav", 7, 38},
	{"snare rim.wav", 2, 37},
	{"rimshot.wav", 0, 37},
	{"RS.wav", 0, 37},
	{"hihat.wav", 0, 42},
	{"HH closed.wav", 1, 42},
	{"closed_hat.wav", 1, 42},
	{"CH01.wav", 6, 42},
	{"hihat_open.wav", 0, 46},
	{"OpenHat.wav", 0, 46},
	{"OH 3.wav", 2, 46},
	{"pedal hh.wav", 0, 44},
	{"clap.wav", 0, 39},
	{"handclap_2.wav", 0, 39},
	{"CP.wav", 0, 39},
	{"tom.wav", 0, 45},
	{"low tom.wav", 0, 45},
	{"mid tom.wav", 0, 47},
	{"high tom.wav", 0, 50},
	{"floor tom.wav", 0, 41},
	{"cowbell.wav", 0, 56},
	{"CB.wav", 0, 56},
	{"crash.wav", 0, 49},
	{"ride.wav", 0, 51},
	{"tambourine.wav", 0, 54},
	{"shaker.wav", 0, 70},
	{"conga hi.wav", 0, 63},
	{"claves.wav", 0, 75},
	// As kits name their files.
	{"HatClosed-Hard.wav", 3, 42},
	{"HatOpen-Soft.wav", 3, 46},
	{"HandClap.wav", 0, 39},
	{"24Ride-1.wav", 0, 51},
	{"hhc_Dry_a.flac", 0, 42},
	{"Stick.wav", 0, 37},
	// Words that only look like drums stay on the track's own note.
	{"custom.wav", 0, 36},
	{"bass.wav", 2, 38},
	{"chat.wav", 3, 39},
	{"pad.wav", 7, 43},
	{"", 4, 40},
	{"kick.wav.bak/", 1, 37},
	// Bytes that are no UTF-8 part the words.
	{"caf\xe9snare.wav", 0, 38},
	{"\xff\xfe", 6, 42},
};

TEST(DrumNoteMap, EachNameGetsTheDrumItSays)
{
	for (const NameCase& test : kNames)
		EXPECT_EQ(drum_note_for(test.name, test.track), test.note) << "\"" << test.name << "\"";
}

}  // namespace
