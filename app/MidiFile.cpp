#include "MidiFile.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

#include <smf.h>

namespace {

constexpr int32 kFirstNote = 36;
constexpr uint8 kMeta = 0xff;
constexpr uint8 kTempo = 0x51;
constexpr uint8 kTrackName = 0x03;

// Owns one libsmf file while it is made.
struct SmfFile {
	smf_t* smf = smf_new();
	~SmfFile()
	{
		if (smf != nullptr)
			smf_delete(smf);
	}
};

}  // namespace

MidiFileWriter::MidiFileWriter(bigtime_t period, int32 pulsesPerBeat, int32 rate)
	: fPeriod(period > 0 ? period : 1),
	  fPulsesPerBeat(pulsesPerBeat > 0 ? pulsesPerBeat : 1),
	  fRate(rate > 0 ? rate : 44100)
{
	for (int32 t = 0; t < kTrackCount; t++)
		fTrackNotes[t] = kFirstNote + t;
}

void MidiFileWriter::SetTrackNote(int32 track, int32 note)
{
	if (track >= 0 && track < kTrackCount && note >= 0 && note <= 127)
		fTrackNotes[track] = note;
}

void MidiFileWriter::SetTrackName(int32 track, const std::string& name)
{
	if (track >= 0 && track < kTrackCount)
		fNames[track] = name;
}

void MidiFileWriter::Add(int64 frame, const uint8* bytes, int32 size)
{
	const uint8 status = bytes[0] & 0xf0;
	if (size != 3 || (status != 0x80 && status != 0x90))
		return;
	int32 track = 0;
	while (track < kTrackCount && fTrackNotes[track] != (int32)bytes[1])
		track++;
	if (track == kTrackCount)
		return;
	// Every message falls on a pulse or half a pulse after one; the frame it was placed on is
	// that moment rounded to a frame, so the nearest half pulse is the one it was sent for.
	const double seconds = (double)frame / fRate;
	const int64 halves = llround(2.0 * seconds * 1e6 / (double)fPeriod);
	Note note;
	note.tick = halves * (kTicksPerPulse / 2);
	memcpy(note.bytes, bytes, 3);
	fNotes[track].push_back(note);
}

bool MidiFileWriter::Encode(std::vector<char>* bytes, std::string* problem) const
{
	SmfFile file;
	if (file.smf == nullptr || smf_set_ppqn(file.smf, kTicksPerPulse * fPulsesPerBeat) != 0) {
		*problem = "can't make a MIDI file";
		return false;
	}
	// The tempo: a quarter note is pulsesPerBeat pulses, held to what the meta event holds.
	double tempo = (double)fPeriod * fPulsesPerBeat;
	const uint32 quarter = tempo > 0xffffff ? 0xffffff : (uint32)std::llround(tempo);
	for (int32 t = 0; t < kTrackCount; t++) {
		smf_track_t* track = smf_track_new();
		if (track == nullptr) {
			*problem = "can't make a MIDI file";
			return false;
		}
		smf_add_track(file.smf, track);
		const std::string name = fNames[t].empty() ? "track " + std::to_string(t) : fNames[t];
		smf_event_t* named = smf_event_new_textual(kTrackName, name.c_str());
		if (named != nullptr)
			smf_track_add_event_pulses(track, named, 0);
		if (t == 0) {
			uint8 meta[6] = {kMeta, kTempo, 3, (uint8)(quarter >> 16), (uint8)(quarter >> 8),
				(uint8)quarter};
			smf_event_t* event = smf_event_new_from_pointer(meta, sizeof(meta));
			if (event != nullptr)
				smf_track_add_event_pulses(track, event, 0);
		}
		for (const Note& note : fNotes[t]) {
			if (note.tick < 0 || note.tick > 0x7fffffff)
				continue;
			smf_event_t* event = smf_event_new_from_bytes(note.bytes[0], note.bytes[1],
				note.bytes[2]);
			if (event == nullptr) {
				*problem = "can't make a MIDI file";
				return false;
			}
			smf_track_add_event_pulses(track, event, (int)note.tick);
		}
	}
	if (file.smf->format != 1 && smf_set_format(file.smf, 1) != 0) {
		*problem = "can't make a type 1 MIDI file";
		return false;
	}

	// libsmf writes only to a named file: an anonymous one in memory, reached by its name in
	// /proc, then read back, so that the file itself goes in place in one piece.
	const int fd = memfd_create("klapo-midi", MFD_CLOEXEC);
	if (fd < 0) {
		*problem = std::string("can't make a MIDI file: ") + strerror(errno);
		return false;
	}
	const std::string name = "/proc/self/fd/" + std::to_string(fd);
	if (smf_save(file.smf, name.c_str()) != 0) {
		close(fd);
		*problem = "can't encode the MIDI file";
		return false;
	}
	bytes->clear();
	char buffer[65536];
	ssize_t got;
	off_t at = 0;
	while ((got = pread(fd, buffer, sizeof(buffer), at)) > 0) {
		bytes->insert(bytes->end(), buffer, buffer + got);
		at += got;
	}
	close(fd);
	if (got < 0 || bytes->empty()) {
		*problem = "can't read the MIDI file back";
		return false;
	}
	return true;
}
